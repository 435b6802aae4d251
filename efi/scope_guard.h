#pragma once

// Runs an action when its scope is left.
template <typename Action>
struct [[nodiscard]] scope_guard {
    explicit scope_guard(Action on_exit) : action(on_exit) {}
    scope_guard(const scope_guard&) = delete;
    scope_guard& operator=(const scope_guard&) = delete;
    ~scope_guard() { action(); }

    Action action;
};

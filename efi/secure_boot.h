#pragma once

#include <cstdint>

enum class secure_boot_state : uint32_t {
    undetermined = 1,
    disabled = 2,
    enabled = 3,
};

// Whether the firmware, and any first-stage loader after it, enforce Secure Boot.
secure_boot_state query_secure_boot();

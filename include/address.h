// Addresses are 32-bit numbers, and memory is mapped one to one. This is the only place where an
// address becomes a pointer or the reverse.
#pragma once

#include <cstdint>

constexpr uint64_t address_space_end = 1ull << 32;

template <typename T = uint8_t>
T* pointer_at(uint32_t address) {
    return reinterpret_cast<T*>(uintptr_t{address}); // NOLINT(performance-no-int-to-ptr)
}

inline uint32_t address_of(const void* pointer) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

// The alignment is a power of two.
template <typename T>
constexpr T align_down(T value, uint32_t alignment) {
    return value & ~T{alignment - 1};
}

// Wraps to 0 beyond the last multiple that T can hold.
template <typename T>
constexpr T align_up(T value, uint32_t alignment) {
    return align_down<T>(value + (alignment - 1), alignment);
}

constexpr uint32_t saturating_add(uint32_t a, uint32_t b) {
    return b > UINT32_MAX - a ? UINT32_MAX : a + b;
}

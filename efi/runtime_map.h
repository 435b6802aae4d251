// The virtual addresses at which the kernel will call the firmware's runtime services.
#pragma once

#include "efi/memory.h"

// What SetVirtualAddressMap gets. It stays empty while virtual_map_disabled is set.
struct runtime_map {
    uint8_t* descriptors;
    uint32_t capacity; // in bytes
    uint32_t descriptor_size;
    uint32_t descriptor_version;
    uint32_t count;
};

// Allocates as much as the whole memory map takes now, as nothing can be allocated later.
status allocate_runtime_map(runtime_map& map);

// Writes a virtual address into each runtime region of the memory map, and copies those regions
// into `map`. Returns false if they do not fit. Calls no firmware.
[[nodiscard]] bool plan_runtime_virtual_map(descriptor_range memory_map, runtime_map& map);

// After boot services have ended. If the firmware refuses, the kernel's memory map says so.
void apply_runtime_map(const runtime_map& map, descriptor_range memory_map);

// The device tree that the kernel receives.
#pragma once

#include "efi/kernel_tables.h"

constexpr uint32_t new_tree_size = 0x200000;

// The firmware's own tree and its size; null if it has none, or one with a bad header.
const void* find_firmware_device_tree(uint32_t& size);

// Fills the new_tree_size bytes at `tree` with a copy of the input, or with an empty tree if its
// size is 0, and adds the /chosen properties. Those for the memory map only hold its place.
[[nodiscard]] bool build_new_tree(void* tree, const void* input, uint32_t input_size,
                                  const char* command_line);

// Overwrites those place holders. Calls no firmware, and leaves the tree's layout as it is.
[[nodiscard]] bool write_memory_map_properties(void* tree, memory_map_record& map);

uint32_t tree_total_size(const void* tree);

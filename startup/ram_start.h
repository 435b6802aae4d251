// Checks the guessed start of RAM against the boot loader's device tree. This runs before the
// pointer table and BSS are ready, so it may use nothing but the stack.
#pragma once

#include <cstdint>

// Keeps the candidate when the tree's memory holds it, or when `tree` is no usable device tree.
// Otherwise returns the lowest usable address, rounded up to 2 MiB.
extern "C" uint32_t choose_ram_start(uint32_t candidate, const uint8_t* tree);

// The value of two big-endian cells when count is 2, and otherwise of one.
uint64_t read_cell_value(const uint8_t* cells, uint32_t count);

// The first cell of a property of the root node; 1 when there is none.
uint32_t read_root_cell_count(const uint8_t* tree, const char* name);

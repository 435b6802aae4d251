#pragma once

#include <cstdint>

// The start-up code's second entry: unpacks the kernel to its destination and enters it with the
// device tree. Boot services must have ended.
extern "C" [[noreturn]] void startup_from_efi_stub(uint32_t kernel_destination, uint32_t tree,
                                                   uint32_t tree_size);

// Runs the XZ wrapper on the host.
#pragma once

#include "tests/support/bytes.h"

// Empties the pre-boot heap and gives it a window that starts `offset` bytes into an aligned block.
// Returns the window's start.
uint32_t reset_heap(uint32_t size, uint32_t offset = 0);

struct unpacked {
    int result;
    std::vector<std::string> messages;
    bytes output;
};

// The output has just the room that the start-up code would make for it.
unpacked unpack(const bytes& payload, uint32_t heap_size = 0x10000);

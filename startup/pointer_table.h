#pragma once

#include "startup/halt.h"

#include <array>
#include <cstdint>

using crc32_table = std::array<uint32_t, 256>;

// How the decompression code reaches its variables and the payload. The file holds link addresses;
// fix_up_and_decompress moves them to where the image runs, and clears the variables.
struct pointer_table_entries {
    const uint8_t* payload_end; // just past the size word
    uint32_t* heap_cursor;      // the next free byte; 0 until the heap is first used
    const uint8_t* payload_start;
    int32_t* live_blocks;
    crc32_table* crc32;
    uint32_t* heap_end; // 0 for no bound
    error_routine halt;
    uint32_t* kernel_destination;
    uint32_t* machine_number;
    uint32_t* heap_start;
};

extern pointer_table_entries pointer_table;

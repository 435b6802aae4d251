#include "startup/pointer_table.h"

// From the linker script.
extern const uint8_t payload_start[];
extern const uint8_t payload_end[];

namespace {

// All of BSS.
struct {
    uint32_t heap_end;
    uint32_t heap_start;
    uint32_t kernel_destination;
    uint32_t machine_number;
    crc32_table crc32;
    int32_t live_blocks;
    uint32_t heap_cursor;
} variables;

} // namespace

[[gnu::section(".data.pointer_table")]] constinit pointer_table_entries pointer_table = {
    .payload_end = payload_end,
    .heap_cursor = &variables.heap_cursor,
    .payload_start = payload_start,
    .live_blocks = &variables.live_blocks,
    .crc32 = &variables.crc32,
    .heap_end = &variables.heap_end,
    .halt = halt_with_message,
    .kernel_destination = &variables.kernel_destination,
    .machine_number = &variables.machine_number,
    .heap_start = &variables.heap_start,
};

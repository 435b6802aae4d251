#include "startup/heap.h"

#include "include/address.h"
#include "startup/pointer_table.h"

constexpr uint32_t block_alignment = 8;

void* heap_alloc(int32_t size) {
    if (size < 0)
        return nullptr;

    uint32_t& cursor = *pointer_table.heap_cursor;
    const uint32_t block =
        align_up(cursor != 0 ? cursor : *pointer_table.heap_start, block_alignment);
    cursor = block + size;
    if (cursor > *pointer_table.heap_end - 1) // An end of 0 wraps into no bound at all.
        return nullptr;

    ++*pointer_table.live_blocks;
    return pointer_at(block);
}

void heap_free(void*) {
    if (--*pointer_table.live_blocks == 0)
        *pointer_table.heap_cursor = *pointer_table.heap_start;
}

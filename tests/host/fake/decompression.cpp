/*
 * Stands in for the start-up code around the XZ wrapper: it sets up the heap through
 * pointer_table, makes an output buffer and collects the messages.
 */
#include "tests/host/fake/decompression.h"

#include "include/address.h"
#include "startup/decompress.h"
#include "startup/pointer_table.h"

#include <memory>
#include <utility>

// The linker script's part.
extern const uint8_t payload_start[1] = {};
extern const uint8_t payload_end[1] = {};

uint32_t reset_heap(uint32_t size, uint32_t offset) {
    alignas(8) static uint8_t heap[0x10000];
    // A non-zero fill keeps code from passing by luck when it expects cleared memory.
    std::memset(heap, 0xd1, sizeof(heap));
    *pointer_table.heap_start = address_of(heap) + offset;
    *pointer_table.heap_end = address_of(heap) + offset + size;
    *pointer_table.heap_cursor = 0;
    *pointer_table.live_blocks = 0;
    return *pointer_table.heap_start;
}

unpacked unpack(const bytes& payload, uint32_t heap_size) {
    static std::vector<std::string> messages;
    // The payload's last four bytes state the unpacked size; a payload too short for them, or a
    // size above the window's room, gets an empty buffer.
    const uint32_t size = payload.size() < 4 ? 0 : word_at(payload, payload.size() - 4);
    const uint32_t room = size <= 32 * MiB - 0x5000 ? size : 0;
    const std::unique_ptr<uint8_t[]> output(new uint8_t[room]);

    reset_heap(heap_size);
    const int result = decompress_xz_buffer(payload.data(), payload.size(), output.get(),
                                            [](const char* text) { messages.emplace_back(text); });
    return {result, std::exchange(messages, {}), bytes_at(output.get(), result == 0 ? room : 0)};
}

// The CRC32 that XZ Embedded leaves to its user. It runs over the whole kernel.
#include "include/address.h"
#include "startup/pointer_table.h"

#include <bit>
#include <xz.h>

namespace {

constexpr uint32_t reversed_polynomial = 0xedb88320;

using aliasing_word [[gnu::may_alias]] = uint32_t;
static_assert(std::endian::native == std::endian::little);

[[gnu::always_inline]] inline uint32_t shift_out_byte(const crc32_table& table, uint32_t crc) {
    return table[crc & 0xff] ^ crc >> 8;
}

} // namespace

void xz_crc32_init() {
    crc32_table& table = *pointer_table.crc32;
    for (uint32_t byte = 0; byte < table.size(); byte++) {
        uint32_t crc = byte;
        for (int bit = 0; bit < 8; bit++)
            crc = crc >> 1 ^ (crc & 1 ? reversed_polynomial : 0);
        table[byte] = crc;
    }
}

uint32_t xz_crc32(const uint8_t* buf, size_t size, uint32_t crc) {
    constexpr size_t words_per_round = 8;
    constexpr size_t round_size = words_per_round * sizeof(uint32_t);
    const crc32_table& table = *pointer_table.crc32;
    const uint8_t* const end = buf + size;
    crc = ~crc;

    // The kernel is aligned, and a word at a time saves three loads in four.
    if (address_of(buf) % sizeof(uint32_t) == 0) {
        for (const uint8_t* stop = end - size % round_size; buf != stop; buf += round_size) {
#pragma GCC unroll 8
            for (size_t word = 0; word < words_per_round; word++) {
                crc ^= reinterpret_cast<const aliasing_word*>(buf)[word];
#pragma GCC unroll 4
                for (size_t byte = 0; byte < sizeof(uint32_t); byte++)
                    crc = shift_out_byte(table, crc);
            }
        }
    }
    while (buf != end)
        crc = shift_out_byte(table, crc ^ *buf++);
    return ~crc;
}

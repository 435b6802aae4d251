// What UTF-8 and UTF-16 have to agree on wherever one becomes the other.
#pragma once

#include <cstdint>

constexpr char32_t first_high_surrogate = 0xd800;
constexpr char32_t first_low_surrogate = 0xdc00;
constexpr char32_t first_paired_code_point = 0x10000;
constexpr char32_t last_code_point = 0x10ffff;
constexpr char32_t replacement_character = 0xfffd;

// Each surrogate carries this many bits of a code point, and each UTF-8 continuation byte this
// many.
constexpr int surrogate_bits = 10;
constexpr int continuation_bits = 6;
constexpr uint32_t continuation_mask = (1 << continuation_bits) - 1;
constexpr uint32_t continuation_mark = 0x80;

constexpr bool is_high_surrogate(char32_t unit) {
    return unit >> surrogate_bits == first_high_surrogate >> surrogate_bits;
}

constexpr bool is_low_surrogate(char32_t unit) {
    return unit >> surrogate_bits == first_low_surrogate >> surrogate_bits;
}

constexpr bool is_surrogate(char32_t unit) {
    return is_high_surrogate(unit) || is_low_surrogate(unit);
}

constexpr uint32_t utf8_length(char32_t code_point) {
    if (code_point < 0x80)
        return 1;
    if (code_point < 0x800)
        return 2;
    return code_point < first_paired_code_point ? 3 : 4;
}

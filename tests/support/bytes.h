// Little-endian numbers in byte strings, written apart from the product's own routines.
#pragma once

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using bytes = std::vector<uint8_t>;

constexpr uint32_t MiB = 0x100000;

// The left side is taken by value, so a chain of additions keeps extending one temporary.
inline bytes operator+(bytes left, const bytes& right) {
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

// Reading past the end throws through at(), so a wrong offset fails the test instead of yielding
// stray bytes.
inline bytes slice(const bytes& data, size_t offset, size_t size) {
    bytes part(size);
    for (size_t i = 0; i < size; i++)
        part[i] = data.at(offset + i);
    return part;
}

inline bytes bytes_at(const void* memory, size_t size) {
    const auto* first = static_cast<const uint8_t*>(memory);
    return {first, first + size};
}

inline bytes text_bytes(std::string_view text) {
    return bytes_at(text.data(), text.size());
}

inline bytes utf16_bytes(std::u16string_view text) {
    return bytes_at(text.data(), text.size() * 2);
}

// Takes the low bytes of the value on a little-endian host, with width at most 8: le(6) is 06 00
// 00 00.
inline bytes le(uint64_t value, size_t width = 4) {
    return bytes_at(&value, width);
}

inline bytes words(std::initializer_list<uint32_t> values) {
    return bytes_at(values.begin(), values.size() * 4);
}

// The value starts at zero, so bytes beyond width stay clear. A width above 8 would write past it.
inline uint64_t number_at(const bytes& data, size_t offset, size_t width) {
    uint64_t value = 0;
    std::memcpy(&value, slice(data, offset, width).data(), width);
    return value;
}

inline uint32_t word_at(const bytes& data, size_t offset) {
    return static_cast<uint32_t>(number_at(data, offset, 4));
}

// Overwrites in place without growing the data; running off the end throws after the bytes that
// fitted have been changed.
inline void patch(bytes& data, size_t offset, const bytes& replacement) {
    for (const uint8_t byte : replacement)
        data.at(offset++) = byte;
}

inline std::string hex(uint64_t value) {
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

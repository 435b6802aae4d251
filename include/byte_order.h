// Numbers of a fixed byte order, at any alignment.
#pragma once

#include <cstdint>

inline uint16_t read_le16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

inline uint32_t read_le32(const uint8_t* bytes) {
    return read_le16(bytes) | uint32_t{read_le16(bytes + 2)} << 16;
}

inline uint32_t read_be32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
}

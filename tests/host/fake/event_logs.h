// The entries of the TCG PC Client firmware profile's event logs.
#pragma once

#include "tests/support/bytes.h"

// Pairs of an algorithm's id and its digest's size.
using algorithm_list = std::vector<std::pair<uint16_t, uint16_t>>;

inline const algorithm_list sha1_and_sha256 = {{4, 20}, {11, 32}};

// The digest is 20 zero bytes at offset 8, the data size is at 28 and the data starts at 32.
inline bytes format_1_entry(uint32_t pcr, uint32_t type, const bytes& data) {
    return words({pcr, type}) + bytes(20) + le(data.size()) + data;
}

// This first entry of a format 2 log has the format 1 layout. Its data lists the digest sizes,
// without which no later entry can be measured.
inline bytes spec_id_header(const algorithm_list& algorithms = sha1_and_sha256) {
    bytes data = text_bytes("Spec ID Event03") + bytes(9) + le(algorithms.size());
    for (const auto& [id, size] : algorithms)
        data = data + le(id, 2) + le(size, 2);
    return format_1_entry(0, 3, data);
}

// The digests carry no sizes of their own, so with the default pair the data size lands at 8 + 4 +
// 22 + 34 = 68.
inline bytes format_2_entry(uint32_t type, const bytes& data,
                            const algorithm_list& digests = sha1_and_sha256) {
    bytes entry = words({7, type}) + le(digests.size());
    for (const auto& [id, size] : digests)
        entry = entry + le(id, 2) + bytes(size, 0xdd);
    return entry + le(data.size()) + data;
}

inline bytes final_events(uint64_t count, const bytes& entries) {
    return le(1, 8) + le(count, 8) + entries;
}

// The UEFI specification's basic types, as 32-bit ARM has them. Throughout efi/uefi, a member of
// type `unused` only keeps the place of one that the stub never calls.
#pragma once

#include <cstdint>

namespace uefi {

using uintn = uint32_t;
using physical_address = uint64_t;
using handle = void*;
using event = void*;
using unused = void*;

enum class [[nodiscard]] status : uintn{
    success = 0,
    load_error = 0x80000001,
    invalid_parameter = 0x80000002,
    unsupported = 0x80000003,
    buffer_too_small = 0x80000005,
    not_ready = 0x80000006,
    device_error = 0x80000007,
    out_of_resources = 0x80000009,
    not_found = 0x8000000e,
    timeout = 0x80000012,
};

struct guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
static_assert(sizeof(guid) == 16);

// Takes the five groups of a GUID as they are written.
consteval guid make_guid(uint32_t first, uint16_t second, uint16_t third, uint16_t fourth,
                         uint64_t fifth) {
    guid result = {first, second, third, {}};
    const uint64_t rest = uint64_t{fourth} << 48 | fifth;
    for (int i = 0; i < 8; i++)
        result.data4[i] = static_cast<uint8_t>(rest >> (56 - 8 * i));
    return result;
}

// A protocol's GUID, for taking its address. The member `id` itself is a weak symbol, which the
// compiler would reach through a global offset table.
template <typename Protocol>
static constexpr guid guid_of = Protocol::id;

constexpr uint32_t page_size = 0x1000;

enum class memory_type : uint32_t {
    loader_data = 2,
    conventional = 7,
    acpi_reclaim = 9,
};

constexpr uint64_t memory_execute_protect = 0x4000;
constexpr uint64_t memory_read_only = 0x20000;
constexpr uint64_t memory_hot_pluggable = 0x100000;
constexpr uint64_t memory_runtime = 1ull << 63;

// In a memory map these lie at the firmware's own stride, which may be larger.
struct memory_descriptor {
    memory_type type;
    physical_address physical_start;
    uint64_t virtual_start;
    uint64_t number_of_pages;
    uint64_t attribute;
};
static_assert(sizeof(memory_descriptor) == 40);

// The header of one node of a device path. Nodes are not aligned.
struct [[gnu::packed]] device_path {
    uint8_t type;
    uint8_t sub_type;
    uint16_t length;
};

constexpr uint8_t media_device_path = 0x04;
constexpr uint8_t media_vendor = 0x03;
constexpr uint8_t media_file_path = 0x04;
constexpr uint8_t end_device_path = 0x7f;
constexpr uint8_t end_entire_path = 0xff;

} // namespace uefi

// The protocols for the running image and for files.
#pragma once

#include "efi/uefi/system_table.h"

namespace uefi {

struct loaded_image_protocol {
    static constexpr guid id = make_guid(0x5b1b31a1, 0x9562, 0x11d2, 0x8e3f, 0x00a0c969723b);

    uint32_t revision;
    handle parent_handle;
    system_table* system;
    handle device_handle;
    device_path* file_path;
    unused reserved;
    uint32_t load_options_size; // in bytes
    const char16_t* load_options;
};

struct file_info {
    static constexpr guid id = make_guid(0x09576e92, 0x6d3f, 0x11d2, 0x8e39, 0x00a0c969723b);

    uint64_t size;
    uint64_t file_size;
    uint64_t physical_size;
    uint8_t times[3][16];
    uint64_t attribute;
    // The file's name follows.
};
static_assert(sizeof(file_info) == 80);

constexpr uint64_t file_mode_read = 1;
constexpr uint64_t file_directory = 0x10; // a bit of file_info::attribute

struct file_protocol {
    uint64_t revision;
    status (*open)(file_protocol*, file_protocol** opened, const char16_t* name, uint64_t mode,
                   uint64_t attributes);
    status (*close)(file_protocol*);
    unused delete_file;
    status (*read)(file_protocol*, uintn* size, void* buffer);
    unused write, get_position, set_position;
    status (*get_info)(file_protocol*, const guid* type, uintn* size, void* buffer);
};

struct simple_file_system_protocol {
    static constexpr guid id = make_guid(0x964e5b22, 0x6459, 0x11d2, 0x8e39, 0x00a0c969723b);

    uint64_t revision;
    status (*open_volume)(simple_file_system_protocol*, file_protocol** root);
};

struct device_path_from_text_protocol {
    static constexpr guid id = make_guid(0x05c99a21, 0xc70f, 0x4ad2, 0x8a5f, 0x35df3343f51e);

    unused convert_text_to_device_node;
    device_path* (*convert_text_to_device_path)(const char16_t* text); // pool memory, or null
};

struct load_file2_protocol {
    static constexpr guid id = make_guid(0x4006c0c1, 0xfcb3, 0x403e, 0x996d, 0x4a6c8724e06d);

    status (*load_file)(load_file2_protocol*, const device_path* path, bool boot_policy,
                        uintn* size, void* buffer);
};

} // namespace uefi

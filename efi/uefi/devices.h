// The protocols for displays and PCI devices.
#pragma once

#include "efi/uefi/base.h"

namespace uefi {

enum class pixel_format : int32_t {
    rgb = 0,
    bgr = 1,
    bit_mask = 2,
    blt_only = 3,
};

struct pixel_masks {
    uint32_t red, green, blue, reserved;
};

struct graphics_mode_info {
    uint32_t version;
    uint32_t horizontal_resolution;
    uint32_t vertical_resolution;
    pixel_format format;
    pixel_masks masks;
    uint32_t pixels_per_scan_line;
};

struct graphics_mode {
    uint32_t max_mode;
    uint32_t mode;
    graphics_mode_info* info;
    uintn size_of_info;
    physical_address frame_buffer_base;
    uintn frame_buffer_size;
};

struct graphics_output_protocol {
    static constexpr guid id = make_guid(0x9042a9de, 0x23dc, 0x4a38, 0x96fb, 0x7aded080516a);

    status (*query_mode)(graphics_output_protocol*, uint32_t mode, uintn* size,
                         graphics_mode_info** info);
    status (*set_mode)(graphics_output_protocol*, uint32_t mode);
    unused blt;
    graphics_mode* mode;
};

// Marks the handles that show the firmware's console.
constexpr guid console_out_device_guid =
    make_guid(0xd3b36f2c, 0xd551, 0x11d4, 0x9a46, 0x0090273fc14d);

enum class pci_io_width : uint32_t {
    uint16 = 1,
};

struct pci_io_protocol {
    static constexpr guid id = make_guid(0x4cf5b200, 0x68b8, 0x4ca5, 0x9eec, 0xb23e3f50029a);

    unused poll_mem, poll_io, mem_read, mem_write, io_read, io_write;
    status (*pci_read)(pci_io_protocol*, pci_io_width, uint32_t offset, uintn count, void* buffer);
    status (*pci_write)(pci_io_protocol*, pci_io_width, uint32_t offset, uintn count, void* buffer);
    unused copy_mem, map, unmap, allocate_buffer, free_buffer, flush;
    status (*get_location)(pci_io_protocol*, uintn* segment, uintn* bus, uintn* device,
                           uintn* function);
};

} // namespace uefi

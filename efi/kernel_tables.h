// The configuration tables that the stub installs. The kernel reads them, so the layouts are fixed.
#pragma once

#include "efi/uefi/base.h"

#include <cstddef>

constexpr uefi::guid SELKO_EFI_EXIT_MEMORY_MAP_GUID =
    uefi::make_guid(0x800f683f, 0xd08b, 0x423a, 0xa293, 0x965c3c6fe2b4);

// The firmware's memory map. The descriptors follow.
struct memory_map_record {
    uint32_t map_size;
    uint32_t descriptor_size;
    uint32_t descriptor_version;
    uint32_t map_key;
    uint32_t buffer_size; // the room for descriptors
    uint32_t padding;

    uint8_t* descriptors() { return reinterpret_cast<uint8_t*>(this + 1); }
};
static_assert(sizeof(memory_map_record) == 24);

constexpr uefi::guid SELKO_EFI_ENTRY_STATE_TABLE_GUID =
    uefi::make_guid(0xef79e4aa, 0x3c3d, 0x4989, 0xb902, 0x07a943e550d2);

struct cpu_state {
    uint32_t cpsr;
    uint32_t control; // HSCTLR in HYP mode, SCTLR in any other
};

// How the firmware had the processor set up, before and after boot services ended.
struct cpu_entry_state_record {
    cpu_state at_entry;
    cpu_state after_exit;
};
static_assert(sizeof(cpu_entry_state_record) == 16);

constexpr uefi::guid SELKO_EFI_RESERVATION_TABLE_GUID =
    uefi::make_guid(0x888eb0c6, 0x8ede, 0x4ff5, 0xa8f0, 0x9aee5cb977c2);

// The head of a list for the kernel's own use. The stub leaves it empty.
struct reservation_record {
    uint32_t size;
    uint32_t count;
    uint64_t next;
};
static_assert(sizeof(reservation_record) == 16);

// Also the vendor GUID of the device path on which a loader can offer a RAM disk.
constexpr uefi::guid SELKO_EFI_INITRD_MEDIA_GUID =
    uefi::make_guid(0x5568e427, 0x68fc, 0x4f3d, 0xac74, 0xca555231cc68);

// Where the RAM disk lies.
struct initrd_record {
    uint32_t base;
    uint32_t size;
};
static_assert(sizeof(initrd_record) == 8);

// Also the vendor GUID of the variable "RandomSeed".
constexpr uefi::guid SELKO_EFI_SEED_TABLE_GUID =
    uefi::make_guid(0x1ce1e5bc, 0x7ceb, 0x42f2, 0x81e5, 0x8aadf180f57b);

// Seed for the kernel's random numbers. The bytes follow.
struct seed_record {
    uint32_t size;

    uint8_t* seed() { return reinterpret_cast<uint8_t*>(this + 1); }
};
static_assert(sizeof(seed_record) == 4);

constexpr uefi::guid SELKO_EFI_MEASUREMENT_LOG_GUID =
    uefi::make_guid(0xb7799cb0, 0xeca2, 0x4943, 0x9667, 0x1fae07b747fa);

// A copy of the firmware's event log, which follows the format byte without padding.
struct event_log_record {
    uint32_t log_size;
    uint32_t final_events_preboot_size; // of the final events that the copy already holds
    uint8_t format;

    uint8_t* log() { return reinterpret_cast<uint8_t*>(this) + 9; }
};
static_assert(sizeof(event_log_record) == 12);

constexpr uefi::guid SELKO_EFI_FRAMEBUFFER_TABLE_GUID =
    uefi::make_guid(0xe03fc20a, 0x85dc, 0x406e, 0xb90e, 0x4ab502371d95);

struct colour_field {
    uint8_t size;
    uint8_t position;
};

// The linear framebuffer that the firmware left switched on.
struct [[gnu::packed]] screen_info_record {
    uint8_t zero_00[15];
    uint8_t video_type;
    uint8_t zero_10[2];
    uint16_t width;
    uint16_t height;
    uint16_t depth;
    uint32_t base_low;
    uint32_t size;
    uint8_t zero_20[4];
    uint16_t line_length;
    colour_field red, green, blue, reserved;
    uint8_t zero_2e[4];
    uint16_t pages;
    uint8_t zero_34[2];
    uint32_t capabilities;
    uint32_t base_high;
    uint8_t zero_3e[2];
};
static_assert(sizeof(screen_info_record) == 64);
static_assert(offsetof(screen_info_record, capabilities) == 0x36);

constexpr uint8_t video_type_efi = 0x70;
constexpr uint32_t capability_always_set = 1 << 0;
constexpr uint32_t capability_64_bit_base = 1 << 1;

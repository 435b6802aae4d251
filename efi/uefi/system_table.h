// The system table and the services that hang from it.
#pragma once

#include "efi/uefi/base.h"

namespace uefi {

struct table_header {
    uint64_t signature;
    uint32_t revision;
    uint32_t header_size;
    uint32_t crc32;
    uint32_t reserved;
};

enum class allocate_type : uint32_t {
    max_address = 1,
    address = 2,
};

enum class locate_search_type : uint32_t {
    by_protocol = 2,
};

enum class timer_delay : uint32_t {
    relative = 2,
};

constexpr uint32_t event_timer = 0x80000000;

struct boot_services {
    table_header header;
    unused raise_tpl, restore_tpl;

    status (*allocate_pages)(allocate_type, memory_type, uintn pages, physical_address* memory);
    status (*free_pages)(physical_address memory, uintn pages);
    status (*get_memory_map)(uintn* size, void* map, uintn* key, uintn* descriptor_size,
                             uint32_t* descriptor_version);
    status (*allocate_pool)(memory_type, uintn size, void** buffer);
    status (*free_pool)(void* buffer);

    status (*create_event)(uint32_t type, uintn tpl, void* notify, void* context, event* created);
    status (*set_timer)(event timer, timer_delay, uint64_t units_of_100_ns);
    status (*wait_for_event)(uintn count, event* events, uintn* index);
    unused signal_event;
    status (*close_event)(event);
    unused check_event;

    unused install_protocol_interface, reinstall_protocol_interface, uninstall_protocol_interface;
    status (*handle_protocol)(handle, const guid* protocol, void** interface);
    unused reserved, register_protocol_notify;
    status (*locate_handle)(locate_search_type, const guid* protocol, void* key, uintn* size,
                            handle* buffer);
    status (*locate_device_path)(const guid* protocol, const device_path** path, handle* device);
    status (*install_configuration_table)(const guid* id, void* table);

    unused load_image, start_image, exit, unload_image;
    status (*exit_boot_services)(handle image, uintn map_key);

    unused get_next_monotonic_count;
    status (*stall)(uintn microseconds);
    unused set_watchdog_timer;

    unused connect_controller;
    status (*disconnect_controller)(handle controller, handle driver, handle child);

    unused open_protocol, close_protocol, open_protocol_information;
    unused protocols_per_handle, locate_handle_buffer;
    status (*locate_protocol)(const guid* protocol, void* registration, void** interface);
};

constexpr guid global_variable_guid = make_guid(0x8be4df61, 0x93ca, 0x11d2, 0xaa0d, 0x00e098032b8c);
constexpr uint32_t variable_non_volatile = 1 << 0;

struct runtime_services {
    table_header header;
    unused get_time, set_time, get_wakeup_time, set_wakeup_time;

    status (*set_virtual_address_map)(uintn size, uintn descriptor_size,
                                      uint32_t descriptor_version, void* map);
    unused convert_pointer;

    status (*get_variable)(const char16_t* name, const guid* vendor, uint32_t* attributes,
                           uintn* size, void* data);
    unused get_next_variable_name;
    status (*set_variable)(const char16_t* name, const guid* vendor, uint32_t attributes,
                           uintn size, const void* data);
};

struct input_key {
    uint16_t scan_code;
    char16_t unicode_char;
};

struct simple_text_input_protocol {
    unused reset;
    status (*read_key_stroke)(simple_text_input_protocol*, input_key* key);
    event wait_for_key;
};

struct simple_text_output_protocol {
    unused reset;
    status (*output_string)(simple_text_output_protocol*, const char16_t* text);
};

struct configuration_table {
    guid vendor_guid;
    void* vendor_table;
};

constexpr uint64_t system_table_signature = 0x5453595320494249; // "IBI SYST"

struct system_table {
    table_header header;
    const char16_t* firmware_vendor;
    uint32_t firmware_revision;
    handle console_in_handle;
    simple_text_input_protocol* con_in;
    handle console_out_handle;
    simple_text_output_protocol* con_out;
    handle standard_error_handle;
    simple_text_output_protocol* std_err;
    runtime_services* runtime;
    boot_services* boot;
    uintn number_of_table_entries;
    configuration_table* configuration_tables;
};

constexpr guid dtb_table_guid = make_guid(0xb1b621d5, 0xf19c, 0x41a5, 0x830b, 0xd9152c69aae0);

constexpr guid rt_properties_table_guid =
    make_guid(0xeb66918a, 0x7eef, 0x402a, 0x842e, 0x931d21c38ae9);
constexpr uint32_t rt_supported_set_virtual_address_map = 0x80;

struct rt_properties_table {
    uint16_t version;
    uint16_t length;
    uint32_t runtime_services_supported;
};

} // namespace uefi

// The stub's way to the firmware: the system table, and typed forms of the commonest calls.
#pragma once

#include "efi/uefi/system_table.h"

using uefi::memory_type;
using uefi::status;

// Stored by uefi_image_entry before anything else happens.
extern uefi::system_table* firmware_system_table;

inline const uefi::boot_services& boot_services() {
    return *firmware_system_table->boot;
}

inline const uefi::runtime_services& runtime_services() {
    return *firmware_system_table->runtime;
}

// Warnings count as failures too.
constexpr bool failed(status result) {
    return result != status::success;
}

// These three leave `out` alone when they fail.
template <typename T>
status allocate_pool(memory_type type, uint32_t size, T*& out) {
    void* buffer = nullptr;
    const status result = boot_services().allocate_pool(type, size, &buffer);
    if (!failed(result))
        out = static_cast<T*>(buffer);
    return result;
}

template <typename Protocol>
status locate_protocol(Protocol*& out) {
    void* interface = nullptr;
    const status result =
        boot_services().locate_protocol(&uefi::guid_of<Protocol>, nullptr, &interface);
    if (failed(result))
        return result;
    if (interface == nullptr) // as good as absent: there is nothing to call
        return status::not_found;
    out = static_cast<Protocol*>(interface);
    return result;
}

template <typename Protocol>
status handle_protocol(uefi::handle handle, Protocol*& out,
                       const uefi::guid& id = uefi::guid_of<Protocol>) {
    void* interface = nullptr;
    const status result = boot_services().handle_protocol(handle, &id, &interface);
    if (!failed(result))
        out = static_cast<Protocol*>(interface);
    return result;
}

// Finds the protocol on the device that `path` leads to, and moves `path` past that device.
template <typename Protocol>
status locate_protocol_on_path(const uefi::device_path*& path, Protocol*& out) {
    uefi::handle device = nullptr;
    const status result =
        boot_services().locate_device_path(&uefi::guid_of<Protocol>, &path, &device);
    return failed(result) ? result : handle_protocol(device, out);
}

// `size` is in bytes: the room in `handles` before the call, and what is needed after it.
inline status locate_handles(const uefi::guid& protocol, uint32_t& size, uefi::handle* handles) {
    return boot_services().locate_handle(uefi::locate_search_type::by_protocol, &protocol, nullptr,
                                         &size, handles);
}

// Nothing could be done about a free that fails.
inline void free_pool(void* buffer) {
    (void)boot_services().free_pool(buffer);
}

inline status install_configuration_table(const uefi::guid& id, void* record) {
    return boot_services().install_configuration_table(&id, record);
}

// Installs a record from the pool, or else frees it.
inline status install_or_free(const uefi::guid& id, void* record) {
    const status result = install_configuration_table(id, record);
    if (failed(result))
        free_pool(record);
    return result;
}

inline void uninstall_and_free(const uefi::guid& id, void* record) {
    (void)install_configuration_table(id, nullptr);
    free_pool(record);
}

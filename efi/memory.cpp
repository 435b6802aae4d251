#include "efi/memory.h"

#include "efi/console.h"
#include "efi/scope_guard.h"
#include "efi/uefi/security.h"
#include "include/address.h"

#include <algorithm>
#include <cstring>
#include <span>

using uefi::page_size;

namespace {

constexpr uint32_t spare_descriptors = 32;

uint32_t pages_for(uint32_t size) {
    return size / page_size + (size % page_size != 0);
}

status allocate_pages_at(uefi::physical_address address, uint32_t size) {
    return boot_services().allocate_pages(uefi::allocate_type::address, memory_type::loader_data,
                                          pages_for(size), &address);
}

} // namespace

status probe_memory_map(memory_map_record& sizes) {
    sizes = {};
    const status result =
        boot_services().get_memory_map(&sizes.map_size, nullptr, &sizes.map_key,
                                       &sizes.descriptor_size, &sizes.descriptor_version);
    return result == status::buffer_too_small ? status::success : status::load_error;
}

status read_memory_map(memory_map_record& record) {
    record.map_size = record.buffer_size;
    return boot_services().get_memory_map(&record.map_size, record.descriptors(), &record.map_key,
                                          &record.descriptor_size, &record.descriptor_version);
}

status fetch_memory_map(memory_map_record*& record, bool install) {
    memory_map_record sizes;
    if (const status result = probe_memory_map(sizes); failed(result))
        return result;

    const uint32_t room = sizes.map_size + spare_descriptors * sizes.descriptor_size;
    const memory_type type = install ? memory_type::acpi_reclaim : memory_type::loader_data;
    memory_map_record* map = nullptr;
    if (const status result = allocate_pool(type, sizeof(*map) + room, map); failed(result))
        return result;

    // Installing a table can change the map, so the map is read afterwards.
    if (install) {
        const status result = install_or_free(SELKO_EFI_EXIT_MEMORY_MAP_GUID, map);
        if (failed(result))
            return result;
    }

    map->buffer_size = room;
    const status result = read_memory_map(*map);
    if (!failed(result))
        record = map;
    else if (install)
        uninstall_and_free(SELKO_EFI_EXIT_MEMORY_MAP_GUID, map);
    else
        free_pool(map);
    return result;
}

status allocate_pages_below(uint32_t size, uint32_t& address, uint32_t max_address) {
    // The last byte of the last whole page. For 0xffffffff the sum wraps, and so does the
    // difference.
    uefi::physical_address memory = align_down(max_address + 1, page_size) - 1;
    const status result = boot_services().allocate_pages(
        uefi::allocate_type::max_address, memory_type::loader_data, pages_for(size), &memory);
    if (!failed(result))
        address = static_cast<uint32_t>(memory);
    return result;
}

void free_pages_of_size(uint32_t size, uint32_t address) {
    if (size != 0)
        (void)boot_services().free_pages(address, pages_for(size));
}

status allocate_lowest_fit(uint32_t size, uint32_t alignment, uint32_t& address,
                           uint32_t min_address) {
    memory_map_record* map = nullptr;
    if (const status result = fetch_memory_map(map, false); failed(result))
        return result;
    const scope_guard free_map([&] { free_pool(map); });

    for (const uefi::memory_descriptor& region : descriptors_of(*map)) {
        if (region.type != memory_type::conventional ||
            (region.attribute & uefi::memory_hot_pluggable) != 0 ||
            region.physical_start >= address_space_end)
            continue;

        const uint64_t start = align_up(std::max<uint64_t>(region.physical_start, min_address),
                                        std::max(alignment, page_size));
        const uint64_t end = start + uint64_t{pages_for(size)} * page_size;
        const uint64_t region_end = region.physical_start + region.number_of_pages * page_size;
        if (end <= std::min(region_end, address_space_end) &&
            !failed(allocate_pages_at(start, size))) {
            address = static_cast<uint32_t>(start);
            return status::success;
        }
    }
    return status::not_found;
}

void* find_configuration_table(uefi::guid id) {
    const std::span tables(firmware_system_table->configuration_tables,
                           firmware_system_table->number_of_table_entries);
    for (const uefi::configuration_table& table : tables) {
        if (memcmp(&table.vendor_guid, &id, sizeof(id)) == 0)
            return table.vendor_table;
    }
    return nullptr;
}

void apply_memory_attributes(uint32_t region_start, uint32_t region_size, uint32_t code_size) {
    uefi::memory_attribute_protocol* protocol = nullptr;
    if (failed(locate_protocol(protocol)))
        return;

    uint64_t attributes = 0;
    const status result =
        protocol->get_memory_attributes(protocol, region_start, region_size, &attributes);
    if (failed(result)) {
        print_message(LEVEL_WARNING
                      "WARNING: Failed to retrieve memory attributes for image region: 0x%lx\n",
                      result);
        return;
    }

    if (failed(protocol->set_memory_attributes(protocol, region_start, code_size,
                                               uefi::memory_read_only))) {
        print_message(LEVEL_WARNING "WARNING: Failed to remap code region read-only\n");
        return;
    }

    // The whole region is either executable or not, so only one of its parts has to change.
    if (attributes & uefi::memory_execute_protect) {
        if (failed(protocol->clear_memory_attributes(protocol, region_start, code_size,
                                                     uefi::memory_execute_protect)))
            print_message(LEVEL_WARNING "WARNING: Failed to remap code region executable\n");
    } else if (failed(protocol->set_memory_attributes(protocol, region_start + code_size,
                                                      region_size - code_size,
                                                      uefi::memory_execute_protect))) {
        print_message(LEVEL_WARNING "WARNING: Failed to remap data region non-executable\n");
    }
}

status relocate_image(uint32_t* image_address, uint32_t image_size, uint32_t allocation_size,
                      uint32_t preferred_address, uint32_t alignment, uint32_t min_address) {
    if (image_address == nullptr || image_size == 0 || image_size > allocation_size)
        return status::invalid_parameter;

    uint32_t address = preferred_address;
    if (failed(allocate_pages_at(address, allocation_size))) {
        const status result = allocate_lowest_fit(allocation_size, alignment, address, min_address);
        if (failed(result)) {
            print_message(LEVEL_ERROR "ERROR: Failed to allocate usable memory for kernel.\n");
            return result;
        }
    }

    memcpy(pointer_at(address), pointer_at(*image_address), image_size);
    *image_address = address;
    return status::success;
}

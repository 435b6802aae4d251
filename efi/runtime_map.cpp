#include "efi/runtime_map.h"

#include "efi/options.h"
#include "include/address.h"

#include <cstring>

namespace {

constexpr uint64_t first_virtual_address = 0x20000000;
constexpr uint64_t not_mapped = UINT64_MAX;

// Regions keep their offset within a large page, and large ones their block alignment, so that the
// kernel can map them with either.
constexpr uint32_t large_page_size = 0x10000;
constexpr uint32_t block_size = 0x200000;

bool is_runtime(const uefi::memory_descriptor& region) {
    return (region.attribute & uefi::memory_runtime) != 0;
}

} // namespace

status allocate_runtime_map(runtime_map& map) {
    memory_map_record sizes;
    if (const status result = probe_memory_map(sizes); failed(result))
        return result;
    map = {nullptr, sizes.map_size, sizes.descriptor_size, sizes.descriptor_version, 0};
    return allocate_pool(memory_type::loader_data, map.capacity, map.descriptors);
}

bool plan_runtime_virtual_map(descriptor_range memory_map, runtime_map& map) {
    uint64_t virtual_base = first_virtual_address;
    map.count = 0;

    for (uefi::memory_descriptor& region : memory_map) {
        if (!is_runtime(region))
            continue;
        region.virtual_start = region.physical_start;
        if (virtual_map_disabled)
            continue;

        const uint64_t offset = region.physical_start % large_page_size;
        const uint64_t size = offset + region.number_of_pages * uefi::page_size;
        const bool fills_block = region.physical_start % block_size == 0 && size >= block_size;
        virtual_base = align_up(virtual_base, fills_block ? block_size : large_page_size);
        region.virtual_start = virtual_base + offset;
        virtual_base += size;

        const uint32_t used = map.count * memory_map.stride;
        if (map.capacity - used < memory_map.stride)
            return false;
        memcpy(map.descriptors + used, &region, memory_map.stride);
        map.count++;
    }
    return true;
}

void apply_runtime_map(const runtime_map& map, descriptor_range memory_map) {
    if (!failed(runtime_services().set_virtual_address_map(
            map.count * map.descriptor_size, map.descriptor_size, map.descriptor_version,
            map.descriptors)))
        return;
    for (uefi::memory_descriptor& region : memory_map) {
        if (is_runtime(region))
            region.virtual_start = not_mapped;
    }
}

// Pages, the memory map and configuration tables. Sizes are in bytes; pages are loader data.
#pragma once

#include "efi/firmware.h"
#include "efi/kernel_tables.h"

// A memory map as something that a range-based for can walk.
struct descriptor_range {
    uint8_t* first;
    uint32_t size;
    uint32_t stride;

    struct iterator {
        uint8_t* position;
        uint32_t stride;

        uefi::memory_descriptor& operator*() const {
            return *reinterpret_cast<uefi::memory_descriptor*>(position);
        }
        void operator++() { position += stride; }
        bool operator==(const iterator&) const = default;
    };

    [[nodiscard]] iterator begin() const { return {first, stride}; }
    // A stride too small for a descriptor makes the map empty.
    [[nodiscard]] iterator end() const {
        const uint32_t count = stride < sizeof(uefi::memory_descriptor) ? 0 : size / stride;
        return {first + count * stride, stride};
    }
};

inline descriptor_range descriptors_of(memory_map_record& map) {
    return {map.descriptors(), map.map_size, map.descriptor_size};
}

// Asks how large the memory map is. Fills in only the map size and the descriptors' format.
status probe_memory_map(memory_map_record& sizes);

// Reads the memory map into a new pool block with room to grow, which `install` also makes a table
// for the kernel. A failure leaves nothing behind.
status fetch_memory_map(memory_map_record*& record, bool install);

// Reads the current map into a record from fetch_memory_map. Allocates nothing.
status read_memory_map(memory_map_record& record);

// No byte of the pages lies above max_address.
status allocate_pages_below(uint32_t size, uint32_t& address, uint32_t max_address);

// Does nothing for a size of 0.
void free_pages_of_size(uint32_t size, uint32_t address);

// Allocates as low as it can in the first free region of the map that fits, below 4 GiB and not
// below min_address. The alignment is a power of two.
status allocate_lowest_fit(uint32_t size, uint32_t alignment, uint32_t& address,
                           uint32_t min_address);

// Returns null when there is no such table.
void* find_configuration_table(uefi::guid id);

// Where the firmware can, makes an image's first code_size bytes read-only and executable, and the
// rest not executable.
void apply_memory_attributes(uint32_t region_start, uint32_t region_size, uint32_t code_size);

// Copies an image into allocation_size new bytes, at the preferred address or else at the lowest
// fit, and updates *image_address. The old copy is left as it is.
status relocate_image(uint32_t* image_address, uint32_t image_size, uint32_t allocation_size,
                      uint32_t preferred_address, uint32_t alignment, uint32_t min_address);

#include "efi/device_tree.h"

#include "efi/console.h"
#include "efi/memory.h"
#include "include/address.h"
#include "include/byte_order.h"

#include <libfdt.h>

namespace {

constexpr int root_node = 0;

// Either fdt_setprop or fdt_setprop_inplace.
using property_writer = int (*)(void* tree, int node, const char* name, const void* value,
                                int length);

bool set_memory_map(property_writer write, void* tree, int chosen, uint64_t start, uint32_t size,
                    uint32_t descriptor_size, uint32_t descriptor_version) {
    const auto set = [&](const char* name, auto big_endian) {
        return write(tree, chosen, name, &big_endian, sizeof(big_endian)) == 0;
    };
    return set("selko,uefi-mmap-start", cpu_to_fdt64(start)) &&
           set("selko,uefi-mmap-size", cpu_to_fdt32(size)) &&
           set("selko,uefi-mmap-desc-size", cpu_to_fdt32(descriptor_size)) &&
           set("selko,uefi-mmap-desc-ver", cpu_to_fdt32(descriptor_version));
}

// What libfdt relies on and its header check leaves out. It would load misaligned words, and take
// the error for a reservation list without an end as that list's size.
bool has_sound_blocks(const void* tree) {
    return fdt_off_mem_rsvmap(tree) % sizeof(fdt64_t) == 0 &&
           fdt_off_dt_struct(tree) % sizeof(fdt32_t) == 0 && fdt_num_mem_rsv(tree) >= 0;
}

// A header of version 16 does not hold this size. A libfdt error comes out as a huge one.
uint32_t structure_size(const void* tree) {
    if (fdt_version(tree) != 16)
        return fdt_size_dt_struct(tree);
    int offset = 0;
    while (fdt_next_tag(tree, offset, &offset) != FDT_END) {
    }
    return offset;
}

// libfdt adds the blocks' sizes in an int, and takes a sum that has overflowed for one that fits.
bool each_block_fits(const void* tree) {
    return fdt_num_mem_rsv(tree) * sizeof(fdt_reserve_entry) <= new_tree_size &&
           structure_size(tree) <= new_tree_size && fdt_size_dt_strings(tree) <= new_tree_size;
}

bool copy_tree(void* tree, const void* input, uint32_t input_size) {
    if (fdt_check_header(input) != 0) {
        print_message(LEVEL_ERROR "ERROR: Device Tree header not valid!\n");
        return false;
    }
    if (input_size < tree_total_size(input)) {
        print_message(LEVEL_ERROR "ERROR: Truncated device tree! foo!\n");
        return false;
    }
    return has_sound_blocks(input) && each_block_fits(input) &&
           fdt_open_into(input, tree, new_tree_size) == 0;
}

bool create_tree(void* tree) {
    if (fdt_create_empty_tree(tree, new_tree_size) != 0)
        return false;
    const int root = fdt_path_offset(tree, "/");
    fdt_setprop_u32(tree, root, "#address-cells", 2);
    fdt_setprop_u32(tree, root, "#size-cells", 2);
    return true;
}

bool fill_chosen(void* tree, const char* command_line) {
    int chosen = fdt_subnode_offset(tree, root_node, "chosen");
    if (chosen < 0)
        chosen = fdt_add_subnode(tree, root_node, "chosen");
    if (chosen < 0)
        return false;

    // Without a command line, one that the tree came with stands.
    if (command_line != nullptr && *command_line != '\0' &&
        fdt_setprop_string(tree, chosen, "bootargs", command_line) != 0)
        return false;

    return fdt_setprop_u64(tree, chosen, "selko,uefi-system-table",
                           address_of(firmware_system_table)) == 0 &&
           set_memory_map(fdt_setprop, tree, chosen, UINT64_MAX, UINT32_MAX, UINT32_MAX,
                          UINT32_MAX);
}

} // namespace

const void* find_firmware_device_tree(uint32_t& size) {
    const void* tree = find_configuration_table(uefi::dtb_table_guid);
    if (tree == nullptr)
        return nullptr;
    if (fdt_check_header(tree) != 0) {
        print_message(LEVEL_ERROR
                      "ERROR: Invalid header detected on UEFI supplied FDT, ignoring ...\n");
        return nullptr;
    }
    size = tree_total_size(tree);
    return tree;
}

bool build_new_tree(void* tree, const void* input, uint32_t input_size, const char* command_line) {
    if (!(input_size != 0 ? copy_tree(tree, input, input_size) : create_tree(tree)))
        return false;

    // Under UEFI only the memory map says what is reserved.
    for (int index = fdt_num_mem_rsv(tree) - 1; index >= 0; index--)
        fdt_del_mem_rsv(tree, index);

    if (!fill_chosen(tree, command_line))
        return false;
    fdt_pack(tree);
    return true;
}

bool write_memory_map_properties(void* tree, memory_map_record& map) {
    const int chosen = fdt_path_offset(tree, "/chosen");
    return chosen >= 0 &&
           set_memory_map(fdt_setprop_inplace, tree, chosen, address_of(map.descriptors()),
                          map.map_size, map.descriptor_size, map.descriptor_version);
}

uint32_t tree_total_size(const void* tree) {
    return read_be32(static_cast<const uint8_t*>(tree) + offsetof(fdt_header, totalsize));
}

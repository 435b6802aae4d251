/*
 * Decides after a boot whether the fake firmware was left in a proper state, and reads numbers out
 * of the device tree for that. audit_boot works by elimination: it copies the list of allocated
 * blocks, strikes out those with a reason to remain, and reports the rest as leaks. Whether the
 * kernel was entered selects the rules, and audit_hand_off covers the tree, the memory map and the
 * tables of a successful boot.
 */
#include "tests/host/fake/audit.h"

#include "efi/kernel_tables.h"

#include <libfdt.h>

// A missing /chosen needs no check of its own: the negative offset makes fdt_getprop return null
// as well.
bytes chosen_property(const void* tree, const char* name) {
    int length = 0;
    const void* value = fdt_getprop(tree, fdt_path_offset(tree, "/chosen"), name, &length);
    return value != nullptr ? bytes_at(value, length) : bytes();
}

// Device tree numbers are big-endian, so the bytes 00 00 10 00 give 0x1000, and 4 or 8 bytes both
// work. A missing property reads as 0.
uint64_t chosen_number(const void* tree, const char* name) {
    uint64_t number = 0;
    for (const uint8_t byte : chosen_property(tree, name))
        number = number << 8 | byte;
    return number;
}

namespace {

void audit_hand_off(fake_firmware& firmware) {
    const void* tree = pointer_at(firmware.entered->tree);
    auto* map = static_cast<memory_map_record*>(firmware.table(SELKO_EFI_EXIT_MEMORY_MAP_GUID));
    firmware.require(fdt_check_header(tree) == 0 &&
                         fdt_totalsize(tree) == firmware.entered->tree_size &&
                         fdt_num_mem_rsv(tree) == 0,
                     "the tree is sound");
    // Installing a table or disconnecting a controller raises the firmware's key, so a map fetched
    // before such a step fails here.
    firmware.require(map != nullptr && map->map_key == firmware.map_key, "the map is the last one");
    firmware.require(map != nullptr &&
                         chosen_number(tree, "selko,uefi-system-table") ==
                             address_of(&firmware.system) &&
                         chosen_number(tree, "selko,uefi-mmap-start") == address_of(map) + 24 &&
                         chosen_number(tree, "selko,uefi-mmap-size") ==
                             firmware.memory_map.size() * descriptor_stride &&
                         chosen_number(tree, "selko,uefi-mmap-desc-size") == descriptor_stride &&
                         chosen_number(tree, "selko,uefi-mmap-desc-ver") == 1,
                     "/chosen leads to the firmware");
    firmware.require(firmware.table(SELKO_EFI_ENTRY_STATE_TABLE_GUID) != nullptr,
                     "the entry state is recorded");
}

} // namespace

void audit_boot(fake_firmware& firmware) {
    std::vector<block> left = firmware.blocks;
    // A size of zero matches a block of any size. The result is true only if exactly one block
    // went.
    const auto strike = [&](uint64_t address, uint64_t size = 0) {
        return std::erase_if(left, [&](const block& b) {
                   return b.address == address && (size == 0 || b.size == size);
               }) == 1;
    };
    const auto strike_one = [&](auto matches) {
        if (const auto found = std::find_if(left.begin(), left.end(), matches); found != left.end())
            left.erase(found);
    };
    const auto said = [&](const char* text) {
        return firmware.console.find(text) != std::string::npos;
    };

    firmware.check_tidy();
    // The result is ignored because a table need not be one of these blocks, such as one that a
    // test placed itself.
    for (const auto& entry : firmware.tables)
        strike(address_of(entry.vendor_table));
    if (auto* disk = static_cast<initrd_record*>(firmware.table(SELKO_EFI_INITRD_MEDIA_GUID)))
        firmware.require(strike(disk->base, align_up(disk->size, 0x1000)), "the RAM disk stays");

    if (const auto& entry = firmware.entered) {
        audit_hand_off(firmware);
        // A destination of 0x208000 passes if a block of 32 MiB starts at 0x203000.
        firmware.require(entry->destination % (2 * MiB) == 0x8000 &&
                             strike(entry->destination - 0x5000, 32ull * MiB),
                         "the window is reserved");
        firmware.require(strike(entry->tree, 2ull * MiB), "the tree's pages stay");
        // The result is ignored, so a boot without this block passes too.
        strike(address_of(firmware.virtual_map_address));
        if (said("Using DTB from command line"))
            strike_one([](const block& b) { return !b.is_pool; });
    } else {
        firmware.require(said("ERROR: "), "a failure is explained");
        firmware.require(firmware.table(SELKO_EFI_FRAMEBUFFER_TABLE_GUID) == nullptr,
                         "a failure removes the screen's table");
    }

    // The command line, once it has been parsed.
    if (said("Booting Selko Kernel"))
        strike_one([](const block& b) {
            // Recognised by shape, as its address is not known here: a pool block whose text fills
            // it up to a terminator in the last byte.
            return b.is_pool && strnlen(pointer_at<char>(b.address), b.size) == b.size - 1;
        });
    for (const block& b : left)
        firmware.require(false, "a leak of " + std::to_string(b.size) + " bytes");
}

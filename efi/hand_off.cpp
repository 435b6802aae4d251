#include "efi/hand_off.h"

#include "efi/console.h"
#include "efi/cpu_state.h"
#include "efi/device_tree.h"
#include "efi/option_files.h"
#include "efi/options.h"
#include "efi/pci.h"
#include "efi/scope_guard.h"
#include "efi/secure_boot.h"
#include "include/address.h"
#include "include/startup_entry.h"

#include <cstring>

namespace {

constexpr uint32_t anywhere = UINT32_MAX;

// Leaves `size` at 0 if no file is named, or none may be used.
bool load_tree_files(const uefi::loaded_image_protocol& image, const char* command_line,
                     uint32_t& address, uint32_t& size) {
    // No signature covers such a file, and a tree can make a kernel do anything.
    if (query_secure_boot() != secure_boot_state::disabled) {
        if (command_line != nullptr && strstr(command_line, "dtb=") != nullptr)
            print_message(LEVEL_ERROR "ERROR: Ignoring DTB from command line.\n");
        return true;
    }
    const status result = load_option_files(image, u"dtb=", anywhere, anywhere, &address, &size);
    return !failed(result) || result == status::not_ready;
}

// The loaded files if there are any, or else the firmware's tree, or else nothing, with a size of
// 0.
const void* choose_input_tree(uint32_t files_address, uint32_t& size) {
    if (size != 0) {
        print_message(LEVEL_INFO "Using DTB from command line\n");
        return pointer_at(files_address);
    }
    const void* tree = find_firmware_device_tree(size);
    print_message(tree != nullptr ? LEVEL_INFO "Using DTB from configuration table\n"
                                  : LEVEL_INFO "Generating empty DTB\n");
    return tree;
}

// Boot services are gone: nothing can be printed, allocated or undone.
[[noreturn]] void enter_startup_code(uint32_t kernel_destination, const exit_state& state) {
    if (!virtual_map_disabled)
        apply_runtime_map(state.runtime, descriptors_of(*state.memory_map));
    record_exit_cpu_state();
    startup_from_efi_stub(kernel_destination, address_of(state.tree), tree_total_size(state.tree));
}

// Returns only on failure, which is the only time that its guards run.
void build_tree_and_leave(uefi::handle image_handle, const uefi::loaded_image_protocol& image,
                          uint32_t kernel_destination, const char* command_line,
                          const runtime_map& runtime) {
    uint32_t files_address = 0;
    uint32_t files_size = 0;
    if (!load_tree_files(image, command_line, files_address, files_size)) {
        print_message(LEVEL_ERROR "ERROR: Failed to load device tree!\n");
        return;
    }
    const scope_guard free_files([&] { free_pages_of_size(files_size, files_address); });

    uint32_t input_size = files_size;
    const void* input = choose_input_tree(files_address, input_size);
    print_message(LEVEL_INFO "Exiting boot services...\n");

    uint32_t tree = 0;
    if (failed(allocate_pages_below(new_tree_size, tree, anywhere))) {
        print_message(LEVEL_ERROR "ERROR: Unable to allocate memory for new device tree.\n");
        return;
    }
    const scope_guard free_tree([&] { free_pages_of_size(new_tree_size, tree); });
    if (!build_new_tree(pointer_at(tree), input, input_size, command_line)) {
        print_message(LEVEL_ERROR "ERROR: Unable to construct new device tree.\n");
        return;
    }

    exit_state state = {nullptr, runtime, pointer_at(tree)};
    if (failed(exit_boot_services_with_retry(image_handle, state, refresh_memory_map_properties))) {
        print_message(LEVEL_ERROR "ERROR: Exit boot services failed.\n");
        return;
    }
    enter_startup_code(kernel_destination, state);
}

} // namespace

status hand_off_to_startup_code(uefi::handle image_handle, const uefi::loaded_image_protocol& image,
                                uint32_t kernel_destination, const char* command_line) {
    runtime_map runtime = {};
    status result = virtual_map_disabled ? status::success : allocate_runtime_map(runtime);
    if (failed(result)) {
        print_message(LEVEL_ERROR "ERROR: Unable to retrieve UEFI memory map.\n");
    } else {
        build_tree_and_leave(image_handle, image, kernel_destination, command_line, runtime);
        if (!virtual_map_disabled)
            free_pool(runtime.descriptors);
        result = status::load_error;
    }
    print_message(LEVEL_ERROR "ERROR: Failed to update FDT and exit boot services\n");
    return result;
}

status exit_boot_services_with_retry(uefi::handle image_handle, exit_state& state,
                                     exit_callback callback) {
    if (pci_dma_disable_requested)
        disable_pci_bus_mastering();

    memory_map_record* map = nullptr;
    status result = fetch_memory_map(map, true);
    if (failed(result))
        return result;
    result = callback(*map, state);
    if (failed(result)) {
        uninstall_and_free(SELKO_EFI_EXIT_MEMORY_MAP_GUID, map);
        return result;
    }

    // From the first attempt on the firmware may be partly shut down, so the record stays.
    result = boot_services().exit_boot_services(image_handle, map->map_key);
    if (result != status::invalid_parameter)
        return result;

    result = read_memory_map(*map);
    if (!failed(result))
        result = callback(*map, state);
    return failed(result) ? result : boot_services().exit_boot_services(image_handle, map->map_key);
}

status refresh_memory_map_properties(memory_map_record& map, exit_state& state) {
    state.memory_map = &map;
    const bool done = plan_runtime_virtual_map(descriptors_of(map), state.runtime) &&
                      write_memory_map_properties(state.tree, map);
    return done ? status::success : status::load_error;
}

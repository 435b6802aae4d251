// The EFI stub's main road. It reads from the bottom of the file upwards.
#include "efi/entry.h"

#include "efi/command_line.h"
#include "efi/console.h"
#include "efi/cpu_state.h"
#include "efi/event_log.h"
#include "efi/graphics.h"
#include "efi/hand_off.h"
#include "efi/initrd.h"
#include "efi/kernel_window.h"
#include "efi/options.h"
#include "efi/random_seed.h"
#include "efi/screen_info.h"
#include "include/address.h"

namespace {

// Parsed when the load options give an empty line.
constexpr char default_command_line[] = "";

// Returns the installed record, or null if there is no framebuffer to describe.
screen_info_record* set_up_graphics() {
    const uefi::guid& protocol = uefi::guid_of<uefi::graphics_output_protocol>;
    uint32_t handles_size = 0;
    if (locate_handles(protocol, handles_size, nullptr) != status::buffer_too_small)
        return nullptr;

    screen_info_record* screen = provide_screen_info();
    if (screen != nullptr && failed(configure_graphics_output(*screen, protocol, handles_size))) {
        remove_screen_info_record(screen);
        return nullptr;
    }
    return screen;
}

// The RAM disk must lie within the memory that the kernel maps first.
uint32_t initrd_limit(uint32_t kernel_destination) {
    constexpr uint32_t alignment = 0x400000;
    constexpr uint32_t reach = 0x20000000;
    return saturating_add(align_down(kernel_destination, alignment), reach);
}

// Firmware without the table supports every service.
bool firmware_can_set_virtual_map() {
    const auto* properties = static_cast<const uefi::rt_properties_table*>(
        find_configuration_table(uefi::rt_properties_table_guid));
    return properties == nullptr || (properties->runtime_services_supported &
                                     uefi::rt_supported_set_virtual_address_map) != 0;
}

void install_reservation_record() {
    reservation_record* record = nullptr;
    if (failed(allocate_pool(memory_type::loader_data, sizeof(*record), record))) {
        print_message(LEVEL_ERROR "ERROR: Failed to allocate memreserve entry!\n");
        return;
    }
    *record = {};
    if (failed(install_or_free(SELKO_EFI_RESERVATION_TABLE_GUID, record)))
        print_message(LEVEL_ERROR "ERROR: Failed to install memreserve config table!\n");
}

// Only the first step and the last can stop the boot.
status run_boot_sequence(uefi::handle image_handle, const uefi::loaded_image_protocol& image,
                         uint32_t kernel_destination, const char* command_line) {
    if (const status result = check_processor_state(); failed(result))
        return result;

    screen_info_record* screen = set_up_graphics();
    save_measurement_log();
    (void)load_initial_ramdisk(&image, UINT32_MAX, initrd_limit(kernel_destination), nullptr);
    (void)collect_random_seed();
    virtual_map_disabled |= !firmware_can_set_virtual_map();
    install_reservation_record();

    const status result =
        hand_off_to_startup_code(image_handle, image, kernel_destination, command_line);
    remove_screen_info_record(screen);
    return result;
}

status read_and_parse_command_line(const uefi::loaded_image_protocol& image,
                                   const char*& command_line) {
    int32_t size = 0;
    char* line = load_options_to_utf8(image, size);
    if (line == nullptr) {
        print_message(LEVEL_ERROR "ERROR: getting command line via LOADED_IMAGE_PROTOCOL\n");
        return status::out_of_resources;
    }

    status result = *line == '\0' ? parse_boot_options(default_command_line) : status::success;
    if (!failed(result))
        result = parse_boot_options(line);
    if (failed(result)) {
        print_message(LEVEL_ERROR "ERROR: Failed to parse options\n");
        free_pool(line);
        return result;
    }
    command_line = line;
    return status::success;
}

} // namespace

status uefi_image_entry(uefi::handle image_handle, uefi::system_table* system_table) {
    firmware_system_table = system_table;
    if (system_table->header.signature != uefi::system_table_signature)
        return status::invalid_parameter;

    uefi::loaded_image_protocol* image = nullptr;
    status result = handle_protocol(image_handle, image);
    if (failed(result)) {
        print_message(LEVEL_ERROR "ERROR: Failed to get loaded image protocol\n");
        return result;
    }

    const char* command_line = nullptr;
    result = read_and_parse_command_line(*image, command_line);
    if (failed(result))
        return result;
    print_message(LEVEL_INFO "Booting Selko Kernel...\n");

    kernel_window window = {};
    result = reserve_kernel_window(window);
    if (failed(result)) {
        print_message(LEVEL_ERROR "ERROR: Failed to relocate kernel\n");
        return result;
    }

    result = run_boot_sequence(image_handle, *image, window.kernel_destination, command_line);
    free_pages_of_size(window.reserve_size, window.reserve_addr);
    return result;
}

#include "efi/initrd.h"

#include "efi/console.h"
#include "efi/measure.h"
#include "efi/memory.h"
#include "efi/option_files.h"
#include "efi/options.h"
#include "include/address.h"

namespace {

constexpr struct {
    uefi::device_path vendor_node = {uefi::media_device_path, uefi::media_vendor,
                                     sizeof(uefi::device_path) + sizeof(uefi::guid)};
    uefi::guid vendor = SELKO_EFI_INITRD_MEDIA_GUID;
    uefi::device_path end_node = {uefi::end_device_path, uefi::end_entire_path,
                                  sizeof(uefi::device_path)};
} initrd_device_path;
static_assert(sizeof(initrd_device_path) == 24);

struct ram_disk {
    bool exists = false; // one was offered or named, whether or not it could be loaded
    uint32_t address = 0;
    uint32_t size = 0;
    uint32_t allocated = 0; // LoadFile may deliver less than it announced
};

status load_from_device_path(uint32_t limit, ram_disk& disk) {
    const uefi::device_path* path = &initrd_device_path.vendor_node;
    uefi::load_file2_protocol* loader = nullptr;
    if (const status result = locate_protocol_on_path(path, loader); failed(result))
        return result;

    if (loader->load_file(loader, path, false, &disk.allocated, nullptr) !=
        status::buffer_too_small)
        return status::load_error;
    disk.exists = true;
    if (const status result = allocate_pages_below(disk.allocated, disk.address, limit);
        failed(result))
        return result;

    disk.size = disk.allocated;
    if (failed(loader->load_file(loader, path, false, &disk.size, pointer_at(disk.address))) ||
        disk.size > disk.allocated) {
        free_pages_of_size(disk.allocated, disk.address);
        return status::load_error;
    }

    print_message(LEVEL_INFO "Loaded initrd from SELKO_EFI_INITRD_MEDIA_GUID device path\n");
    if (disk.size != 0 &&
        !failed(measure_and_log_data(disk.address, disk.size, measured_event::initrd)))
        print_message(LEVEL_INFO "Measured initrd data into PCR 9\n");
    return status::success;
}

// Answers "not found", and leaves the disk as it was, when the options yield nothing.
status load_from_files(const uefi::loaded_image_protocol& image, uint32_t soft_limit,
                       uint32_t hard_limit, ram_disk& disk) {
    const status result =
        load_option_files(image, u"initrd=", soft_limit, hard_limit, &disk.address, &disk.size);
    if (result == status::not_ready || result == status::unsupported)
        return status::not_found;

    disk.exists = true;
    disk.allocated = disk.size;
    if (!failed(result))
        print_message(LEVEL_INFO "Loaded initrd from command line option\n");
    return result;
}

// Frees the disk if it fails.
status publish(const ram_disk& disk, initrd_record** out) {
    initrd_record* record = nullptr;
    status result = allocate_pool(memory_type::loader_data, sizeof(*record), record);
    if (!failed(result)) {
        *record = {.base = disk.address, .size = disk.size};
        result = install_or_free(SELKO_EFI_INITRD_MEDIA_GUID, record);
    }

    if (failed(result))
        free_pages_of_size(disk.allocated, disk.address);
    else if (out != nullptr)
        *out = record;
    return result;
}

} // namespace

status load_initial_ramdisk(const uefi::loaded_image_protocol* loaded_image, uint32_t soft_limit,
                            uint32_t hard_limit, initrd_record** record) {
    if (initrd_disabled)
        return status::success;

    ram_disk disk;
    status result = load_from_device_path(hard_limit, disk);
    if (result == status::not_found && loaded_image != nullptr)
        result = load_from_files(*loaded_image, soft_limit, hard_limit, disk);
    if (result == status::not_found && !disk.exists)
        return status::success;

    if (!failed(result))
        result = publish(disk, record);
    if (failed(result))
        print_message(LEVEL_ERROR "ERROR: Failed to load initrd: 0x%lx\n", result);
    return result;
}

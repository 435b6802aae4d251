#include "efi/screen_info.h"

#include "efi/firmware.h"

#include <bit>

namespace {

// The formats without masks of their own are described by these.
constexpr uefi::pixel_masks rgb_masks = {0x000000ff, 0x0000ff00, 0x00ff0000, 0xff000000};
constexpr uefi::pixel_masks bgr_masks = {0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000};

const uefi::pixel_masks& masks_of(uefi::pixel_format format, const uefi::pixel_masks& own) {
    if (format == uefi::pixel_format::bit_mask)
        return own;
    return format == uefi::pixel_format::rgb ? rgb_masks : bgr_masks;
}

} // namespace

screen_info_record* provide_screen_info() {
    return install_screen_info_record();
}

screen_info_record* install_screen_info_record() {
    screen_info_record* record = nullptr;
    if (failed(allocate_pool(memory_type::acpi_reclaim, sizeof(*record), record)))
        return nullptr;
    *record = {};
    return failed(install_or_free(SELKO_EFI_FRAMEBUFFER_TABLE_GUID, record)) ? nullptr : record;
}

void remove_screen_info_record(screen_info_record* record) {
    if (record != nullptr)
        uninstall_and_free(SELKO_EFI_FRAMEBUFFER_TABLE_GUID, record);
}

void describe_framebuffer(screen_info_record& record, const uefi::graphics_mode& mode) {
    const uefi::graphics_mode_info& info = *mode.info;
    record.video_type = video_type_efi;
    record.width = static_cast<uint16_t>(info.horizontal_resolution);
    record.height = static_cast<uint16_t>(info.vertical_resolution);
    record.base_low = static_cast<uint32_t>(mode.frame_buffer_base);
    record.base_high = static_cast<uint32_t>(mode.frame_buffer_base >> 32);
    record.capabilities =
        capability_always_set | (record.base_high != 0 ? capability_64_bit_base : 0);
    record.pages = 1;

    const uefi::pixel_masks& masks = masks_of(info.format, info.masks);
    record.red = mask_position_and_size(masks.red);
    record.green = mask_position_and_size(masks.green);
    record.blue = mask_position_and_size(masks.blue);
    record.reserved = mask_position_and_size(masks.reserved);
    record.depth = record.red.size + record.green.size + record.blue.size + record.reserved.size;

    record.line_length = static_cast<uint16_t>(info.pixels_per_scan_line * record.depth / 8);
    record.size = uint32_t{record.line_length} * record.height;
}

colour_field mask_position_and_size(uint32_t mask) {
    if (mask == 0)
        return {};
    const int position = std::countr_zero(mask);
    return {.size = static_cast<uint8_t>(std::bit_width(mask) - position),
            .position = static_cast<uint8_t>(position)};
}

uint8_t bits_per_pixel(uefi::pixel_format format, const uefi::pixel_masks& masks) {
    const auto& [red, green, blue, reserved] = masks_of(format, masks);
    return mask_position_and_size(red | green | blue | reserved).size;
}

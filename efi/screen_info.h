// The record that describes the framebuffer to the kernel.
#pragma once

#include "efi/kernel_tables.h"
#include "efi/uefi/devices.h"

// Both install an empty record and return it, or null. The boot sequence asks through the first.
screen_info_record* provide_screen_info();
screen_info_record* install_screen_info_record();

// Does nothing for null.
void remove_screen_info_record(screen_info_record* record);

// Fills an empty record in from a display's current mode.
void describe_framebuffer(screen_info_record& record, const uefi::graphics_mode& mode);

// From a mask's lowest set bit to its highest. Both are 0 for an empty mask.
colour_field mask_position_and_size(uint32_t mask);

uint8_t bits_per_pixel(uefi::pixel_format format, const uefi::pixel_masks& masks);

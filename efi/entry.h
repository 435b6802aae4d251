#pragma once

#include "efi/firmware.h"

// The PE entry point. Returns only if the kernel cannot be booted.
extern "C" status uefi_image_entry(uefi::handle image_handle, uefi::system_table* system_table);

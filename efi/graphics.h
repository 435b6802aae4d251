#pragma once

#include "efi/firmware.h"
#include "efi/kernel_tables.h"

// Chooses a display, sets the mode that "video=efifb:" asked for, and describes the result in the
// record. handles_size is what LocateHandle asked for. A mode that cannot be had is reported, and
// is no failure; having no display with a framebuffer is "not found".
status configure_graphics_output(screen_info_record& record, const uefi::guid& protocol,
                                 uint32_t handles_size);

// Succeeds with a key, or answers "timeout".
status wait_for_key_or_timeout(uint32_t microseconds, uefi::input_key& key);

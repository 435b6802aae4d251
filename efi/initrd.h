#pragma once

#include "efi/firmware.h"
#include "efi/kernel_tables.h"
#include "efi/uefi/media.h"

// Loads the RAM disk that a loader offers through LoadFile2, or else the "initrd=" files (unless
// loaded_image is null), and installs its record. Having none to load is a success too.
// A failure is reported and leaves nothing behind. `record` may be null.
status load_initial_ramdisk(const uefi::loaded_image_protocol* loaded_image, uint32_t soft_limit,
                            uint32_t hard_limit, initrd_record** record);

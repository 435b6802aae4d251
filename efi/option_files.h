#pragma once

#include "efi/firmware.h"
#include "efi/uefi/media.h"

#include <string_view>

// Located when it is first needed.
extern uefi::device_path_from_text_protocol* text_to_path_protocol;

// Loads each file that follows `option` in the raw load options, back to back, into one block of
// pages: below the soft limit if there is room, and in any case below the hard one. A name is a
// device path as text, or else a path on the image's own volume.
// Answers "not ready", with both outputs 0, when there is nothing to load. Any other failure
// leaves the outputs alone and nothing allocated.
status load_option_files(const uefi::loaded_image_protocol& image, std::u16string_view option,
                         uint32_t soft_limit, uint32_t hard_limit, uint32_t* address,
                         uint32_t* size);

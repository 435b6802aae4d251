#pragma once

#include "efi/uefi/media.h"

// The command line's bytes, its NUL included.
constexpr uint32_t command_line_limit = 1024;

// Measures the image's load options, and returns their first line as UTF-8 in a pool block of
// `size` bytes, or null. A line beyond the limit is cut between two arguments.
char* load_options_to_utf8(const uefi::loaded_image_protocol& loaded_image, int32_t& size);

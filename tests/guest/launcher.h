// The launcher is an EFI application that does what the file "steps" on its volume says.
#pragma once

#include "efi/uefi/base.h"

enum class launcher_action : uint32_t {
    set_variable, // to the contents of `file`; `text` is its name
    turn_mmu_off,
    forbid_virtual_map, // in the firmware's table of runtime properties
    require_protocol,   // that of `vendor`
    start_image,        // the one in `file`; `text` is its load options
};

struct launcher_step {
    launcher_action action;
    char16_t file[16];
    char16_t text[128];
    uefi::guid vendor;
    uint32_t attributes;
};

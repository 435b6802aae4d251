// The end of the stub's work: the kernel's tree, the exit from boot services, and the jump.
#pragma once

#include "efi/runtime_map.h"
#include "efi/uefi/media.h"

// Returns only on failure. The command line may be null.
status hand_off_to_startup_code(uefi::handle image_handle, const uefi::loaded_image_protocol& image,
                                uint32_t kernel_destination, const char* command_line);

struct exit_state {
    memory_map_record* memory_map; // the last one that the callback saw
    runtime_map runtime;
    void* tree;
};

// Runs between reading the memory map and ExitBootServices, so it may not call the firmware.
using exit_callback = status (*)(memory_map_record& map, exit_state& state);

// Installs the memory map for the kernel and ends boot services. If the map has gone stale by
// then, reads it again and tries once more.
status exit_boot_services_with_retry(uefi::handle image_handle, exit_state& state,
                                     exit_callback callback);

// The callback: brings the runtime map and the tree up to date with the memory map.
status refresh_memory_map_properties(memory_map_record& map, exit_state& state);

// The options that the stub acts on. All others, and these too, go on to the kernel.
#pragma once

#include "efi/firmware.h"

extern bool kaslr_disabled;            // "nokaslr"; the kernel's place is never random anyway
extern bool soft_reserve_disabled;     // no option sets it
extern bool initrd_disabled;           // "noinitrd"
extern bool chunked_read_disabled;     // "efi=nochunk"; files are never read in chunks anyway
extern bool virtual_map_disabled;      // "efi=novamap", or firmware without the service
extern bool pci_dma_disable_requested; // "efi=disable_early_pci_dma"

enum class graphics_request_kind : uint32_t {
    none = 0,
    mode_number = 1,
    resolution = 2,
    largest = 3, // "auto"
    list = 4,
};

// What "video=efifb:" asked for.
struct graphics_request {
    graphics_request_kind kind;
    union {
        uint32_t mode;
        uint32_t width;
    };
    uint32_t height;
    int32_t pixel_format; // negative for any
    uint8_t depth;        // 0 for any
};

extern graphics_request requested_graphics;

// Sets the variables above and the print threshold. Fails only for want of memory.
status parse_boot_options(const char* line);

// Takes what follows "efifb:". The last item that is understood wins.
void parse_video_option(const char* text);

bool soft_reserve_allowed();

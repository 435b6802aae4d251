#include "efi/options.h"

#include "efi/command_line.h"
#include "efi/console.h"
#include "efi/text.h"
#include "efi/uefi/devices.h"

#include <cstring>

bool kaslr_disabled = true;
bool soft_reserve_disabled = false;
bool initrd_disabled = false;
bool chunked_read_disabled = false;
bool virtual_map_disabled = false;
bool pci_dma_disable_requested = false;
graphics_request requested_graphics = {};

namespace {

bool take_prefix(const char*& text, const char* prefix) {
    if (!starts_with(text, prefix))
        return false;
    text += strlen(prefix);
    return true;
}

// Steps over a decimal number, if there is one.
bool take_decimal(const char*& text, uint32_t& value) {
    if (!has_class(*text, class_digit))
        return false;
    value = static_cast<uint32_t>(parse_u64(text, &text, 10));
    return true;
}

// WIDTHxHEIGHT, then perhaps -rgb, -bgr or -DEPTH.
bool take_resolution(const char*& text, graphics_request& request) {
    if (!take_decimal(text, request.width) || !take_prefix(text, "x") ||
        !take_decimal(text, request.height))
        return false;

    uint32_t depth = 0;
    request.pixel_format = -1;
    if (take_prefix(text, "-rgb"))
        request.pixel_format = static_cast<int32_t>(uefi::pixel_format::rgb);
    else if (take_prefix(text, "-bgr"))
        request.pixel_format = static_cast<int32_t>(uefi::pixel_format::bgr);
    else if (take_prefix(text, "-") && !take_decimal(text, depth))
        return false;
    request.depth = static_cast<uint8_t>(depth);
    return true;
}

// An item counts only if it is understood right up to its end.
void parse_video_item(const char* item) {
    graphics_request request = requested_graphics;
    if (take_prefix(item, "mode=")) {
        request.kind = graphics_request_kind::mode_number;
        request.mode = static_cast<uint32_t>(parse_u64(item, &item, 0));
    } else if (take_prefix(item, "auto")) {
        request.kind = graphics_request_kind::largest;
    } else if (take_prefix(item, "list")) {
        request.kind = graphics_request_kind::list;
    } else if (take_resolution(item, request)) {
        request.kind = graphics_request_kind::resolution;
    } else {
        return;
    }
    if (*item == ',' || *item == '\0')
        requested_graphics = request;
}

void parse_efi_option(const char* list) {
    chunked_read_disabled = option_list_contains(list, "nochunk");
    virtual_map_disabled |= option_list_contains(list, "novamap");
    soft_reserve_disabled = false;
    if (option_list_contains(list, "disable_early_pci_dma"))
        pci_dma_disable_requested = true;
    if (option_list_contains(list, "no_disable_early_pci_dma"))
        pci_dma_disable_requested = false;
    if (option_list_contains(list, "debug"))
        print_threshold = debug_threshold;
}

void apply_option(const char* param, const char* value) {
    if (strcmp(param, "nokaslr") == 0)
        kaslr_disabled = true;
    else if (strcmp(param, "quiet") == 0)
        print_threshold = quiet_threshold;
    else if (strcmp(param, "noinitrd") == 0)
        initrd_disabled = true;
    else if (strcmp(param, "efi") == 0 && value != nullptr)
        parse_efi_option(value);
    else if (strcmp(param, "video") == 0 && value != nullptr && take_prefix(value, "efifb:"))
        parse_video_option(value);
}

} // namespace

status parse_boot_options(const char* line) {
    if (line == nullptr)
        return status::success;

    // Splitting writes into the text, and the kernel must get the line as it was.
    const uint32_t length = strnlen(line, command_line_limit - 1);
    char* copy = nullptr;
    if (const status result = allocate_pool(memory_type::loader_data, length + 1, copy);
        failed(result))
        return result;
    memcpy(copy, line, length);
    copy[length] = '\0';

    for (char* rest = skip_blanks(copy); *rest != '\0';) {
        char* param = nullptr;
        char* value = nullptr;
        rest = split_next_argument(rest, param, value);
        if (strcmp(param, "--") == 0 && value == nullptr)
            break;
        apply_option(param, value);
    }

    free_pool(copy);
    return status::success;
}

void parse_video_option(const char* text) {
    while (*text != '\0') {
        parse_video_item(text);
        text = next_list_item(text);
    }
}

bool soft_reserve_allowed() {
    return !soft_reserve_disabled;
}

#include "efi/graphics.h"

#include "efi/console.h"
#include "efi/options.h"
#include "efi/scope_guard.h"
#include "efi/screen_info.h"

#include <span>
#include <utility>

namespace {

using display = uefi::graphics_output_protocol;
using mode_info = uefi::graphics_mode_info;
using uefi::pixel_format;

constexpr uint32_t listing_pause_microseconds = 10'000'000;

bool is_usable(const mode_info& info) {
    return info.format <= pixel_format::bit_mask;
}

uint8_t depth_of(const mode_info& info) {
    return bits_per_pixel(info.format, info.masks);
}

// The first with a framebuffer, unless a later one also shows the firmware's console.
display* choose_display(std::span<uefi::handle> handles, const uefi::guid& protocol) {
    display* first = nullptr;
    for (uefi::handle handle : handles) {
        display* candidate = nullptr;
        if (failed(handle_protocol(handle, candidate, protocol)) ||
            !is_usable(*candidate->mode->info))
            continue;

        void* unused = nullptr;
        if (!failed(handle_protocol(handle, unused, uefi::console_out_device_guid)))
            return candidate;
        if (first == nullptr)
            first = candidate;
    }
    return first;
}

bool query_mode(display& screen, uint32_t number, mode_info& info) {
    uint32_t size = 0;
    mode_info* block = nullptr;
    if (failed(screen.query_mode(&screen, number, &size, &block)))
        return false;
    info = *block;
    free_pool(block);
    return true;
}

// Whether a mode is one that could be switched to.
bool query_alternative(display& screen, uint32_t number, mode_info& info) {
    return number != screen.mode->mode && query_mode(screen, number, info) && is_usable(info);
}

// Each of these three returns a mode's number: the current one when there is no better.

uint32_t choose_by_number(display& screen, uint32_t number) {
    mode_info info;
    if (number == screen.mode->mode)
        return number;
    if (number >= screen.mode->max_mode)
        print_message(LEVEL_ERROR "ERROR: Requested mode is invalid\n");
    else if (!query_mode(screen, number, info))
        print_message(LEVEL_ERROR "ERROR: Couldn't get mode information\n");
    else if (!is_usable(info))
        print_message(LEVEL_ERROR "ERROR: Invalid PixelFormat\n");
    else
        return number;
    return screen.mode->mode;
}

uint32_t choose_by_resolution(display& screen, const graphics_request& request) {
    const auto matches = [&](const mode_info& info) {
        return info.horizontal_resolution == request.width &&
               info.vertical_resolution == request.height &&
               (request.pixel_format < 0 || info.format == pixel_format{request.pixel_format}) &&
               (request.depth == 0 || depth_of(info) == request.depth);
    };
    if (matches(*screen.mode->info))
        return screen.mode->mode;

    for (uint32_t number = 0; number < screen.mode->max_mode; number++) {
        mode_info info;
        if (query_alternative(screen, number, info) && matches(info))
            return number;
    }
    print_message(LEVEL_ERROR "ERROR: Couldn't find requested mode\n");
    return screen.mode->mode;
}

uint32_t choose_largest(display& screen) {
    const auto area_and_depth = [](const mode_info& info) {
        return std::pair(info.horizontal_resolution * info.vertical_resolution, depth_of(info));
    };
    uint32_t best = screen.mode->mode;
    auto best_rank = area_and_depth(*screen.mode->info);

    for (uint32_t number = 0; number < screen.mode->max_mode; number++) {
        mode_info info;
        if (query_alternative(screen, number, info) && area_and_depth(info) > best_rank) {
            best = number;
            best_rank = area_and_depth(info);
        }
    }
    return best;
}

const char* name_of(pixel_format format) {
    switch (format) {
    case pixel_format::rgb:
        return "rgb";
    case pixel_format::bgr:
        return "bgr";
    case pixel_format::bit_mask:
        return ""; // The depth is shown in its place.
    case pixel_format::blt_only:
        return "blt";
    }
    return "xxx";
}

// Returns the mode that it marks as the current one, which is to stay.
uint32_t list_modes(display& screen) {
    const uint32_t current = screen.mode->mode;
    print_message("Available graphics modes are 0-%u\n", screen.mode->max_mode - 1);
    write_utf8_to_console("  * = current mode\n  - = unusable mode\n");
    for (uint32_t number = 0; number < screen.mode->max_mode; number++) {
        mode_info info;
        if (query_mode(screen, number, info))
            print_message(
                "Mode %3u %c%c: Resolution %ux%u-%s%.0hhu\n", number, number == current ? '*' : ' ',
                is_usable(info) ? ' ' : '-', info.horizontal_resolution, info.vertical_resolution,
                name_of(info.format), info.format == pixel_format::bit_mask ? depth_of(info) : 0);
    }

    write_utf8_to_console("\nPress any key to continue (or wait 10 seconds)\n");
    uefi::input_key key;
    const status result = wait_for_key_or_timeout(listing_pause_microseconds, key);
    if (failed(result) && result != status::timeout) {
        print_message(LEVEL_ERROR "ERROR: Unable to read key, continuing in 10 seconds\n");
        (void)boot_services().stall(listing_pause_microseconds);
    }
    return current;
}

uint32_t choose_mode(display& screen, const graphics_request& request) {
    switch (request.kind) {
    case graphics_request_kind::mode_number:
        return choose_by_number(screen, request.mode);
    case graphics_request_kind::resolution:
        return choose_by_resolution(screen, request);
    case graphics_request_kind::largest:
        return choose_largest(screen);
    case graphics_request_kind::list:
        return list_modes(screen);
    case graphics_request_kind::none:
        break;
    }
    return screen.mode->mode;
}

} // namespace

status configure_graphics_output(screen_info_record& record, const uefi::guid& protocol,
                                 uint32_t handles_size) {
    uefi::handle* handles = nullptr;
    if (const status result = allocate_pool(memory_type::loader_data, handles_size, handles);
        failed(result))
        return result;
    const scope_guard free_handles([&] { free_pool(handles); });
    if (const status result = locate_handles(protocol, handles_size, handles); failed(result))
        return result;

    display* screen = choose_display({handles, handles_size / sizeof(uefi::handle)}, protocol);
    if (screen == nullptr)
        return status::not_found;

    const uint32_t mode = choose_mode(*screen, requested_graphics);
    if (mode != screen->mode->mode && failed(screen->set_mode(screen, mode)))
        print_message(LEVEL_ERROR "ERROR: Failed to set requested mode\n");
    describe_framebuffer(record, *screen->mode);
    return status::success;
}

status wait_for_key_or_timeout(uint32_t microseconds, uefi::input_key& key) {
    constexpr uint64_t timer_units_per_microsecond = 10;
    uefi::simple_text_input_protocol* keyboard = firmware_system_table->con_in;
    if (keyboard == nullptr)
        return status::unsupported;

    uefi::event timer = nullptr;
    status result = boot_services().create_event(uefi::event_timer, 0, nullptr, nullptr, &timer);
    if (failed(result))
        return result;
    const scope_guard close_timer([&] { (void)boot_services().close_event(timer); });
    result = boot_services().set_timer(timer, uefi::timer_delay::relative,
                                       microseconds * timer_units_per_microsecond);
    if (failed(result))
        return result;

    uefi::event events[] = {keyboard->wait_for_key, timer};
    uint32_t index = 0;
    result = boot_services().wait_for_event(std::size(events), events, &index);
    if (failed(result))
        return result;
    return index == 0 ? keyboard->read_key_stroke(keyboard, &key) : status::timeout;
}

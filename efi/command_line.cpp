#include "efi/command_line.h"

#include "efi/console.h"
#include "efi/format.h"
#include "efi/measure.h"
#include "efi/text.h"
#include "efi/unicode.h"
#include "include/address.h"

#include <span>

namespace {

// The UTF-8 length of as much of the options as becomes the command line.
uint32_t command_line_length(std::span<const char16_t> options) {
    uint32_t length = 0;
    uint32_t last_cut = 0;
    bool in_quotes = false;

    for (size_t i = 0; i < options.size() && options[i] != 0 && options[i] != '\n'; i++) {
        const char16_t unit = options[i];
        if (unit == '"')
            in_quotes = !in_quotes;
        else if (!in_quotes && unit < 0x80 && has_class(static_cast<char>(unit), class_blank))
            last_cut = length;

        if (is_high_surrogate(unit) && i + 1 == options.size())
            break;
        if (is_high_surrogate(unit) && is_low_surrogate(options[i + 1])) {
            length += utf8_length(first_paired_code_point);
            i++;
        } else {
            length += utf8_length(unit);
        }

        if (length >= command_line_limit) {
            print_message(LEVEL_ERROR "ERROR: Command line is too long: truncated to %d bytes\n",
                          last_cut);
            return last_cut;
        }
    }
    return length;
}

} // namespace

char* load_options_to_utf8(const uefi::loaded_image_protocol& loaded_image, int32_t& size) {
    const char16_t* options = loaded_image.load_options;
    const uint32_t options_size = options != nullptr ? loaded_image.load_options_size : 0;
    if (options_size != 0)
        (void)measure_and_log_data(address_of(options), options_size, measured_event::load_options);

    const uint32_t length = command_line_length({options, options_size / sizeof(char16_t)});
    char* line = nullptr;
    if (failed(allocate_pool(memory_type::loader_data, length + 1, line)))
        return nullptr;

    format_text(line, length + 1, "%.*ls", length, options);
    size = static_cast<int32_t>(length + 1);
    return line;
}

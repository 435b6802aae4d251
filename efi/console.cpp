#include "efi/console.h"

#include "efi/format.h"
#include "efi/unicode.h"

#include <bit>

int32_t print_threshold = default_threshold;

namespace {

constexpr int32_t no_level = -1;

// Steps over the format's mark, if it has one.
int32_t take_level(const char*& format) {
    if (format[0] != '\001')
        return no_level;
    const char mark = format[1];
    const bool is_level = mark >= '0' && mark <= '7';
    if (is_level || mark == 'c')
        format += 2;
    return is_level ? mark - '0' : no_level;
}

// Steps over one UTF-8 character, or else over one byte, which then stands for itself.
char32_t take_code_point(const char*& text) {
    const auto lead = static_cast<uint8_t>(*text++);
    const uint32_t length = std::countl_one(lead);
    if (length < 2 || length > 4)
        return lead;

    char32_t code_point = lead & 0x7f >> length;
    for (uint32_t i = 0; i < length - 1; i++) {
        const auto byte = static_cast<uint8_t>(text[i]);
        if ((byte & ~continuation_mask) != continuation_mark)
            return lead;
        code_point = code_point << continuation_bits | (byte & continuation_mask);
    }
    if (code_point > last_code_point || is_surrogate(code_point) ||
        utf8_length(code_point) != length)
        return lead;
    text += length - 1;
    return code_point;
}

} // namespace

int32_t print_message(const char* format, ...) {
    const int32_t level = take_level(format);
    if (level >= print_threshold)
        return 0;
    if (level != no_level)
        write_utf8_to_console("EFI stub: ");

    char text[256];
    va_list arguments;
    va_start(arguments, format);
    const uint32_t length = format_text_va(text, sizeof(text), format, arguments);
    va_end(arguments);

    write_utf8_to_console(text);
    if (length >= sizeof(text)) {
        write_utf8_to_console("[Message truncated]\n");
        return -1;
    }
    return static_cast<int32_t>(length);
}

void write_utf8_to_console(const char* text) {
    constexpr uint32_t batch = 126;
    char16_t units[batch + 4]; // The last character may take two, and a NUL follows.
    uint32_t count = 0;

    while (*text != '\0') {
        const char32_t code_point = take_code_point(text);
        if (code_point == '\n')
            units[count++] = '\r';
        if (code_point < first_paired_code_point) {
            units[count++] = code_point;
        } else {
            const uint32_t bits = code_point - first_paired_code_point;
            units[count++] = first_high_surrogate + (bits >> surrogate_bits);
            units[count++] = first_low_surrogate + bits % (1 << surrogate_bits);
        }

        if (count >= batch || *text == '\0') {
            units[count] = 0;
            (void)write_utf16_to_console(units); // A broken console must not stop the boot.
            count = 0;
        }
    }
}

status write_utf16_to_console(const char16_t* text) {
    uefi::simple_text_output_protocol* console = firmware_system_table->con_out;
    return console->output_string(console, text);
}

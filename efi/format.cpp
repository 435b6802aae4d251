#include "efi/format.h"

#include "efi/unicode.h"
#include "include/address.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

// Counts every byte of the text, and stores those that fit.
struct output {
    char* buffer;
    uint32_t size;
    uint32_t position = 0;

    void put(char byte, uint32_t count = 1) {
        const uint32_t end = saturating_add(position, count);
        for (; position < std::min(end, size); position++)
            buffer[position] = byte;
        position = end;
    }

    void put(std::string_view text) {
        for (const char byte : text)
            put(byte);
    }
};

enum class modifier : uint8_t {
    none,
    h,
    hh,
    l,
    ll
};

struct conversion {
    bool left_justify = false;
    bool plus = false;
    bool blank = false;
    bool alternate = false;
    bool zero_padding = false;
    uint32_t width = 0;
    int32_t precision = -1; // negative when there is none
    modifier length = modifier::none;
    char letter = '\0';

    [[nodiscard]] uint32_t precision_or(uint32_t fallback) const {
        return precision < 0 ? fallback : precision;
    }
};

// Reading a conversion

int32_t read_width_or_precision(const char*& format, va_list& arguments) {
    if (*format == '*') {
        format++;
        return va_arg(arguments, int32_t);
    }
    int64_t value = 0;
    while (*format >= '0' && *format <= '9')
        value = std::min<int64_t>(value * 10 + (*format++ - '0'), INT32_MAX);
    return static_cast<int32_t>(value);
}

bool take(const char*& format, char wanted) {
    const bool found = *format == wanted;
    format += found;
    return found;
}

// Starts behind the '%', and stops at the conversion's letter.
conversion read_conversion(const char*& format, va_list& arguments) {
    conversion c;
    for (;;) {
        if (take(format, '-'))
            c.left_justify = true;
        else if (take(format, '+'))
            c.plus = true;
        else if (take(format, ' '))
            c.blank = true;
        else if (take(format, '#'))
            c.alternate = true;
        else if (take(format, '0'))
            c.zero_padding = true;
        else
            break;
    }

    const int32_t width = std::max(read_width_or_precision(format, arguments), -INT32_MAX);
    c.width = width < 0 ? -width : width;
    c.left_justify |= width < 0;
    if (take(format, '.'))
        c.precision = read_width_or_precision(format, arguments);
    if (c.left_justify || c.precision >= 0)
        c.zero_padding = false;

    if (take(format, 'h'))
        c.length = take(format, 'h') ? modifier::hh : modifier::h;
    else if (take(format, 'l'))
        c.length = take(format, 'l') ? modifier::ll : modifier::l;
    c.letter = *format;
    return c;
}

// Puts the `length` bytes that put_content gives into a field of the conversion's width.
template <typename Content>
void put_field(output& out, const conversion& c, uint32_t length, Content put_content) {
    const uint32_t padding = c.width > length ? c.width - length : 0;
    out.put(' ', c.left_justify ? 0 : padding);
    put_content();
    out.put(' ', c.left_justify ? padding : 0);
}

// Numbers

constexpr size_t max_digits = 22; // of 64 bits, in octal

// These two write digits backwards from `end` and return them. The value 0 has none.
std::string_view decimal_digits(char* end, uint64_t value) {
    // A 32-bit processor divides 64 bits slowly, so the four 16-bit parts are summed in base 10000
    // instead. The factors are the digits of 2^16, 2^32 and 2^48 in that base.
    const uint32_t p0 = value & 0xffff;
    const uint32_t p1 = value >> 16 & 0xffff;
    const uint32_t p2 = value >> 32 & 0xffff;
    const uint32_t p3 = value >> 48;
    uint32_t carry = split_last_four_digits(end, p0 + 5536 * p1 + 7296 * p2 + 656 * p3);
    carry = split_last_four_digits(end - 4, carry + 6 * p1 + 9496 * p2 + 7671 * p3);
    carry = split_last_four_digits(end - 8, carry + 42 * p2 + 4749 * p3);
    carry = split_last_four_digits(end - 12, carry + 281 * p3);
    write_four_digits(end - 16, carry);

    char* first = end - 20;
    while (first != end && *first == '0')
        first++;
    return {first, end};
}

std::string_view binary_digits(char* end, uint64_t value, int bits_per_digit, bool lower_case) {
    constexpr char lower_case_bit = 0x20; // which the decimal digits have anyway
    char* first = end;
    for (; value != 0; value >>= bits_per_digit) {
        const char digit = "0123456789ABCDEF"[value & ((1 << bits_per_digit) - 1)];
        *--first = lower_case ? static_cast<char>(digit | lower_case_bit) : digit;
    }
    return {first, end};
}

// Returns the argument, widened by its sign if it has one.
uint64_t read_integer(va_list& arguments, modifier length, bool is_signed) {
    if (length == modifier::ll)
        return va_arg(arguments, uint64_t);
    const int unused_bits = length == modifier::hh ? 24 : length == modifier::h ? 16 : 0;
    const uint32_t top_aligned = va_arg(arguments, uint32_t) << unused_bits;
    return is_signed ? int64_t{static_cast<int32_t>(top_aligned) >> unused_bits}
                     : int64_t{top_aligned >> unused_bits};
}

void put_number(output& out, const conversion& c, va_list& arguments) {
    const bool is_signed = c.letter == 'd' || c.letter == 'i';
    const bool is_pointer = c.letter == 'p';
    uint64_t value = read_integer(arguments, is_pointer ? modifier::none : c.length, is_signed);

    std::string_view prefix;
    if (is_signed && static_cast<int64_t>(value) < 0) {
        prefix = "-";
        value = -value;
    } else if (is_signed && (c.plus || c.blank)) {
        prefix = c.plus ? "+" : " ";
    }

    char buffer[max_digits];
    const bool is_decimal = is_signed || c.letter == 'u';
    const bool is_octal = c.letter == 'o';
    const std::string_view digits =
        is_decimal ? decimal_digits(std::end(buffer), value)
                   : binary_digits(std::end(buffer), value, is_octal ? 3 : 4, c.letter != 'X');

    uint32_t count = std::max<uint32_t>(digits.size(), c.precision_or(is_pointer ? 8 : 1));
    if (c.alternate && is_octal && count == digits.size())
        count++;
    if (c.alternate && !is_octal && !is_decimal && count > 0)
        prefix = c.letter == 'X' ? "0X" : "0x";
    if (c.zero_padding && c.width > count + prefix.size())
        count = c.width - prefix.size();

    put_field(out, c, prefix.size() + count, [&] {
        out.put(prefix);
        out.put('0', count - digits.size());
        out.put(digits);
    });
}

// Strings

// Takes the next character if its UTF-8 form fits into `room` bytes, and reduces the room.
// Returns 0 otherwise. Reads no unit that the room does not cover: the text may have no NUL.
char32_t take_character(const char16_t*& text, uint32_t& room) {
    if (room == 0 || *text == 0)
        return 0;
    char32_t character = *text++;
    if (is_high_surrogate(character) && room < utf8_length(first_paired_code_point))
        return 0;
    if (is_high_surrogate(character) && is_low_surrogate(*text))
        character = first_paired_code_point + (*text++ - first_low_surrogate) +
                    ((character - first_high_surrogate) << surrogate_bits);
    else if (is_surrogate(character))
        character = replacement_character;

    if (utf8_length(character) > room)
        return 0;
    room -= utf8_length(character);
    return character;
}

void put_character(output& out, char32_t character) {
    const uint32_t length = utf8_length(character);
    if (length == 1) {
        out.put(static_cast<char>(character));
    } else if (saturating_add(out.position, length) >= out.size) {
        // The stored text must not end in half a character.
        out.put('\0');
        out.position = saturating_add(out.position, length - 1);
    } else {
        uint32_t shift = (length - 1) * continuation_bits;
        out.put(
            static_cast<char>(0xff00 >> length | character >> shift)); // `length` one bits first
        while (shift != 0) {
            shift -= continuation_bits;
            out.put(
                static_cast<char>(continuation_mark | (character >> shift & continuation_mask)));
        }
    }
}

void put_utf16(output& out, const conversion& c, const char16_t* text, uint32_t limit) {
    uint32_t room = limit;
    for (const char16_t* rest = text; take_character(rest, room) != 0;) {
    }
    put_field(out, c, limit - room, [&] {
        room = limit;
        while (const char32_t character = take_character(text, room))
            put_character(out, character);
    });
}

void put_bytes(output& out, const conversion& c, std::string_view text) {
    put_field(out, c, text.size(), [&] { out.put(text); });
}

void put_string(output& out, const conversion& c, const void* text) {
    constexpr std::string_view null_text = "(null)";
    const uint32_t limit = c.precision_or(UINT32_MAX);
    const auto* bytes = static_cast<const char*>(text);
    if (text == nullptr)
        put_bytes(out, c, limit >= null_text.size() ? null_text : "");
    else if (c.length == modifier::l)
        put_utf16(out, c, static_cast<const char16_t*>(text), limit);
    else
        put_bytes(out, c, {bytes, strnlen(bytes, limit)});
}

void put_single(output& out, const conversion& c, int value) {
    const char16_t units[] = {static_cast<char16_t>(value), 0};
    const char byte = static_cast<char>(value);
    if (c.length == modifier::l)
        put_utf16(out, c, units, UINT32_MAX);
    else
        put_bytes(out, c, {&byte, 1});
}

// Returns false for a conversion that does not exist.
bool convert(output& out, const conversion& c, va_list& arguments) {
    if (c.letter == 'c')
        put_single(out, c, va_arg(arguments, int));
    else if (c.letter == 's')
        put_string(out, c, va_arg(arguments, const void*));
    else if (std::string_view("diuoxXp").find(c.letter) != std::string_view::npos)
        put_number(out, c, arguments);
    else
        return false;
    return true;
}

} // namespace

char* write_four_digits(char* end, uint32_t value) {
    for (int place = 1; place <= 4; place++) {
        const uint32_t tenth = value * 0xccd >> 15; // exact below 10000
        end[-place] = static_cast<char>('0' + value - tenth * 10);
        value = tenth;
    }
    return end;
}

uint32_t split_last_four_digits(char* end, uint32_t value) {
    // The factor is 2^45 / 10000, rounded up, which is exact for every 32-bit value.
    const auto quotient = static_cast<uint32_t>(uint64_t{value} * 0xd1b71759 >> 45);
    write_four_digits(end, value - quotient * 10000);
    return quotient;
}

uint32_t format_text_va(char* buffer, uint32_t size, const char* format, va_list arguments) {
    va_list rest; // A parameter of this type cannot portably be passed by reference.
    va_copy(rest, arguments);
    output out = {buffer, size};
    for (; *format != '\0'; format++) {
        if (!take(format, '%') || *format == '%')
            out.put(*format);
        else if (!convert(out, read_conversion(format, rest), rest))
            break;
    }
    va_end(rest);

    if (size != 0)
        buffer[std::min(out.position, size - 1)] = '\0';
    return out.position;
}

uint32_t format_text(char* buffer, uint32_t size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const uint32_t length = format_text_va(buffer, size, format, arguments);
    va_end(arguments);
    return length;
}

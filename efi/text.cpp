#include "efi/text.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

consteval std::array<uint8_t, 256> make_character_classes() {
    struct range {
        int first, last;
        uint8_t classes;
    };
    // A later range overrides an earlier one.
    constexpr range ranges[] = {
        {0x00, 0x7f, class_control},
        {'\t', '\r', class_control | class_blank},
        {' ', ' ', class_blank | class_space},
        {'!', '~', class_punctuation},
        {'0', '9', class_digit},
        {'A', 'Z', class_upper},
        {'A', 'F', class_upper | class_hex_letter},
        {'a', 'z', class_lower},
        {'a', 'f', class_lower | class_hex_letter},
        {0xa0, 0xa0, class_blank | class_space},
        {0xa1, 0xbf, class_punctuation},
        {0xc0, 0xde, class_upper},
        {0xdf, 0xff, class_lower},
        {0xd7, 0xd7, class_punctuation},
        {0xf7, 0xf7, class_punctuation},
    };
    std::array<uint8_t, 256> table = {};
    for (const range& r : ranges)
        std::fill(table.begin() + r.first, table.begin() + r.last + 1, r.classes);
    return table;
}

char to_lower(char character) {
    return has_class(character, class_upper) ? static_cast<char>(character - 'A' + 'a') : character;
}

// Beyond every base for what is no digit.
uint32_t digit_value(char character) {
    if (has_class(character, class_digit))
        return character - '0';
    return has_class(character, class_hex_letter) ? to_lower(character) - 'a' + 10 : UINT32_MAX;
}

} // namespace

constinit const std::array<uint8_t, 256> character_classes = make_character_classes();

char* skip_blanks(char* text) {
    while (has_class(*text, class_blank))
        text++;
    return text;
}

bool starts_with(const char* text, const char* prefix) {
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

const char* next_list_item(const char* list) {
    while (*list != '\0' && *list != ',')
        list++;
    return *list == ',' ? list + 1 : list;
}

bool option_list_contains(const char* list, const char* word) {
    const size_t length = strlen(word);
    for (; *list != '\0'; list = next_list_item(list)) {
        if (starts_with(list, word) && (list[length] == ',' || list[length] == '\0'))
            return true;
    }
    return false;
}

char* split_next_argument(char* text, char*& param, char*& value) {
    bool quoted = *text == '"';
    param = quoted ? text + 1 : text;

    char* equals = nullptr;
    char* stop = param;
    for (bool in_quotes = quoted; *stop != '\0' && (in_quotes || !has_class(*stop, class_blank));
         stop++) {
        if (*stop == '=' && equals == nullptr && stop != param)
            equals = stop;
        if (*stop == '"')
            in_quotes = !in_quotes;
    }

    value = nullptr;
    if (equals != nullptr) {
        *equals = '\0';
        value = equals + 1;
        if (*value == '"') {
            value++;
            quoted = true;
        }
    }
    if (quoted && stop != param && stop[-1] == '"')
        stop[-1] = '\0';

    if (*stop != '\0')
        *stop++ = '\0';
    return skip_blanks(stop);
}

uint64_t parse_u64(const char* text, const char** end, uint32_t base) {
    const bool has_hex_prefix = text[0] == '0' && to_lower(text[1]) == 'x';
    if (base == 0 && has_hex_prefix && digit_value(text[2]) < 16)
        base = 16;
    else if (base == 0)
        base = text[0] == '0' ? 8 : 10;
    if (base == 16 && has_hex_prefix)
        text += 2;

    uint64_t value = 0;
    while (digit_value(*text) < base)
        value = value * base + digit_value(*text++);
    if (end != nullptr)
        *end = text;
    return value;
}

int32_t parse_s32(const char* text, const char** end, uint32_t base) {
    return static_cast<int32_t>(*text == '-' ? -parse_u64(text + 1, end, base)
                                             : parse_u64(text, end, base));
}

uint64_t parse_size_with_suffix(const char* text, const char** end) {
    uint64_t size = parse_u64(text, &text, 0);
    const size_t suffix = std::string_view("kmgtpe").find(to_lower(*text));
    if (suffix != std::string_view::npos) {
        size <<= 10 * (suffix + 1);
        text++;
    }
    if (end != nullptr)
        *end = text;
    return size;
}

list_step next_int_in_list(const char*& cursor, int32_t* value) {
    if (cursor == nullptr || *cursor == '\0')
        return list_step::nothing;

    const char* const digits = *cursor == '-' ? cursor + 1 : cursor;
    const int32_t number = parse_s32(cursor, &cursor, 0);
    if (value != nullptr)
        *value = number;

    if (cursor == digits)
        return list_step::nothing;
    if (*cursor == ',') {
        cursor++;
        return list_step::more;
    }
    return *cursor == '-' ? list_step::range : list_step::last;
}

const char* parse_int_list(const char* text, int32_t count, int32_t* ints) {
    int64_t index = 1; // wide enough for any range
    while (count == 0 || index < count) {
        int32_t* slot = count == 0 ? ints : ints + index;
        const list_step step = next_int_in_list(text, slot);
        if (step == list_step::nothing)
            break;

        if (step == list_step::range) {
            // The upper bound stays in the text, and the next round reads it like any number.
            const int64_t lower = *slot;
            const int64_t length = parse_s32(++text, nullptr, 0) - lower;
            if (length < 0)
                break;
            for (int64_t i = 0; i < std::min(length, count - index); i++)
                slot[i] = static_cast<int32_t>(lower + i);
            index += length;
        } else {
            index++;
            if (step == list_step::last)
                break;
        }
    }
    ints[0] = static_cast<int32_t>(std::min<int64_t>(index - 1, INT32_MAX));
    return text;
}

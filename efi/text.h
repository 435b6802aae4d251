// Small routines for taking a command line apart.
#pragma once

#include <array>
#include <cstdint>

// The classes of each Latin-1 character.
constexpr uint8_t class_upper = 0x01;
constexpr uint8_t class_lower = 0x02;
constexpr uint8_t class_digit = 0x04;
constexpr uint8_t class_control = 0x08;
constexpr uint8_t class_punctuation = 0x10;
constexpr uint8_t class_blank = 0x20;
constexpr uint8_t class_hex_letter = 0x40;
constexpr uint8_t class_space = 0x80;
extern const std::array<uint8_t, 256> character_classes;

inline bool has_class(char character, uint8_t classes) {
    return (character_classes[static_cast<uint8_t>(character)] & classes) != 0;
}

char* skip_blanks(char* text);

bool starts_with(const char* text, const char* prefix);

// Just past the next comma, or at the NUL.
const char* next_list_item(const char* list);

// Whether one item of a comma-separated list is exactly `word`.
bool option_list_contains(const char* list, const char* word);

// Cuts the first argument off the text, in place, and returns where the next begins. Quotation
// marks protect blanks, and are taken off. `value` is what follows the '=', or null without one.
char* split_next_argument(char* text, char*& param, char*& value);

// In these, `end` (which may be null) receives the first byte not taken. Base 0 goes by the prefix:
// 0x is hexadecimal and 0 octal. Overflow wraps.
uint64_t parse_u64(const char* text, const char** end, uint32_t base);
int32_t parse_s32(const char* text, const char** end, uint32_t base);
// The number may end in K, M, G, T, P or E, in either case.
uint64_t parse_size_with_suffix(const char* text, const char** end);

enum class list_step : int32_t {
    nothing = 0,
    last = 1,
    more = 2,  // the cursor is past the ','
    range = 3, // the cursor is on the '-'
};

// Reads one number of a list such as "1,-2,4-7". `value` may be null.
list_step next_int_in_list(const char*& cursor, int32_t* value);

// Stores a list's numbers from ints[1] up to at most ints[count - 1], and their number in ints[0].
// A range that does not fit makes that number larger than what was stored. With a count of 0 it
// only counts. Returns where it stopped.
const char* parse_int_list(const char* text, int32_t count, int32_t* ints);

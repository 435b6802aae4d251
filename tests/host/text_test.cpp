/*
 * Runs the routines of efi/text.h over tables of inputs and expected results: the character
 * classes, the argument splitter, and the number, size and list parsers. Apart from the class
 * table, the cases also pin down where parsing stops, since callers carry on from the returned
 * rest. Many rows hold overflow, empty text or malformed input, so a change in those corners shows
 * up here.
 */
#include "efi/text.h"
#include "tests/support/support.h"

namespace {

// The bits add up: 'A' is upper case and a hex letter, 0x41, while a blank is space plus its own
// bit, 0xa0.
TEST(Text, ClassesAgreeWithTheCLibraryAndLatin1) {
    for (int c = 0; c < 0x80; c++) {
        const int expected = (isupper(c) ? 0x01 : 0) | (islower(c) ? 0x02 : 0) |
                             (isdigit(c) ? 0x04 : 0) | (iscntrl(c) ? 0x08 : 0) |
                             (ispunct(c) ? 0x10 : 0) | (isspace(c) ? 0x20 : 0) |
                             (isxdigit(c) && isalpha(c) ? 0x40 : 0) | (c == ' ' ? 0x80 : 0);
        EXPECT_EQ(character_classes[c], expected) << c;
    }
    // Latin-1 from 0x80 in runs: 32 unclassed codes, the no-break space, 31 signs, then letters,
    // with the multiplication sign at 0xd7 and the division sign at 0xf7 interrupting them.
    EXPECT_EQ(bytes_at(&character_classes[0x80], 0x80),
              bytes(32) + bytes{0xa0} + bytes(31, 0x10) + bytes(23, 1) + bytes{0x10} + bytes(7, 1) +
                  bytes(24, 2) + bytes{0x10} + bytes(8, 2));
}

// A bar marks a value, so "e=" with an empty value gives [e|] and a bare "a" gives [a]. Byte 0xa0
// counts as a space even inside a UTF-8 character.
TEST(Text, SplitsArguments) {
    const std::pair<std::string, std::string> cases[] = {
        {"a \t\r b=c=d e=", "[a][b|c=d][e|]"},
        {R"("a b" c="d e" "f=g h" i"j k"l)", R"([a b][c|d e][f|g h][i"j k"l])"},
        {"=a ==b =a=b", "[=a][=|b][=a|b]"},
        {"a\xc3\xa0z", "[a\xc3][z]"},
        {R"("" a=")", "[][a|]"},
        {R"(")", "[]"},
    };
    for (auto [text, expected] : cases) {
        std::string found;
        for (char* rest = text.data(); *rest != '\0';) {
            char *param = nullptr, *value = nullptr;
            rest = split_next_argument(rest, param, value);
            found += "[" + std::string(param) + (value ? "|" + std::string(value) : "") + "]";
        }
        EXPECT_EQ(found, expected);
    }
}

// Base 0 goes by the prefix, so "0178" is octal 017 and stops at the 8. Values wrap: 2^64 + 1
// gives 1.
TEST(Text, ParsesNumbersAndSizes) {
    const struct {
        const char* text;
        uint32_t base;
        uint64_t value;
        const char* rest;
    } numbers[] = {
        {"0XfFg", 0, 255, "g"}, {"0xg", 0, 0, "xg"}, {"0xg", 16, 0, "g"},
        {"0178", 0, 15, "8"},   {"12a", 0, 12, "a"}, {"0x1", 10, 0, "x1"},
        {"fg", 36, 15, "g"},    {" 1", 0, 0, " 1"},  {"18446744073709551617", 0, 1, ""},
    };
    const char* rest = nullptr;
    for (const auto& n : numbers) {
        EXPECT_EQ(parse_u64(n.text, &rest, n.base), n.value) << n.text;
        EXPECT_STREQ(rest, n.rest);
    }
    EXPECT_EQ(parse_s32("-0x100000005", nullptr, 0), -5);

    // In "0x1E" the E is a digit, not a suffix; "17e" wraps to 1 << 60.
    const std::pair<std::string, uint64_t> sizes[] = {
        {"3", 3},           {"3K", 3 << 10},    {"3m", 3 << 20},     {"3G", 3ull << 30},
        {"3t", 3ull << 40}, {"3P", 3ull << 50}, {"17e", 1ull << 60}, {"0x1E", 30},
    };
    for (const auto& [text, size] : sizes) {
        const std::string followed = text + "z";
        EXPECT_EQ(parse_size_with_suffix(followed.c_str(), &rest), size) << text;
        EXPECT_STREQ(rest, "z");
    }
}

// Slot 0 takes the number of values and may exceed what fits: "1-10" with three slots reports 9
// and leaves "10" unread. The total saturates at INT32_MAX.
TEST(Text, ParsesIntegerListsWithinTheArray) {
    const struct {
        const char* text;
        int32_t count;
        std::vector<int32_t> ints; // 77 where nothing is stored
        const char* rest;
    } cases[] = {
        {"1,-2,0x10 z", 5, {3, 1, -2, 16, 77}, " z"},
        {"1,2,3", 3, {2, 1, 2}, "3"},
        {"-1-1,9", 6, {4, -1, 0, 1, 9, 77}, ""},
        {"1,5-3", 4, {1, 1, 5, 77}, "3"},
        {"1,z", 3, {1, 1, 0}, "z"},
        {"", 2, {0, 77}, ""},
        {"1-3,7", 0, {4}, ""},
        {"1-10", 3, {9, 1, 2}, "10"},
        {"1,0-2147483647,5", 4, {INT32_MAX, 1, 0, 1}, "2147483647,5"},
        {"-2147483648-2147483647", 3, {INT32_MAX, INT32_MIN, INT32_MIN + 1}, "2147483647"},
    };
    for (const auto& c : cases) {
        std::vector<int32_t> ints(c.ints.size(), 77);
        EXPECT_STREQ(parse_int_list(c.text, c.count, ints.data()), c.rest);
        EXPECT_EQ(ints, c.ints) << c.text;
    }
}

} // namespace

/*
 * Checks the text formatter and the console output built on it. Numbers are compared with the C
 * library over many combinations of flags, and the formatter's own rules are listed case by case.
 * Further tests pin down what happens at the end of a buffer, which messages pass the threshold,
 * and how UTF-8 is split into UTF-16 writes. The formatter returns the length that the full text
 * needs, even when less was stored, and callers detect truncation by that.
 */
#include "efi/console.h"
#include "efi/format.h"
#include "tests/host/stub_test.h"

namespace {

template <typename... Values>
std::string format(const char* text, Values... values) {
    char buffer[64];
    // Built from the returned length and not up to a NUL, so zeros written by %c are kept. That
    // length may exceed what was stored, so results here must stay shorter than 64 bytes.
    return {buffer, format_text(buffer, sizeof(buffer), text, values...)};
}

TEST(Format, NumbersAgreeWithTheCLibrary) {
    const uint64_t values[] = {0,      8,          0xff,       10000,
                               -42ull, 1ull << 31, 1ull << 63, 0x123456789abcdef};
    for (const std::string start : {"%", "%-7", "%+", "% 3", "%+ 07", "%-07", "%#", "%#09", "%.0",
                                    "%#.", "%08.3", "%#-12.5"}) {
        for (const std::string length : {"", "h", "hh", "ll"}) {
            for (const char letter : std::string("diuoxX")) {
                const std::string text = start + length + letter + "|";
                for (const uint64_t value : values) {
                    char expected[64];
                    snprintf(expected, sizeof(expected), text.c_str(), value);
                    // True when the printed number has no digit but zeros. That can happen with
                    // other values too: as hh, 1 << 31 is cut to 0. The formatter writes 0x before
                    // a zero where the C library does not, so these cases are left to the next
                    // test.
                    const bool is_zero = std::strpbrk(expected, "123456789abcdefABCDEF") == nullptr;
                    if (!(is_zero && start[1] == '#' && std::tolower(letter) == 'x'))
                        ASSERT_EQ(format(text.c_str(), value), expected) << text;
                }
            }
        }
    }
}

TEST(Format, HasSomeRulesOfItsOwn) {
    // Width and precision count UTF-8 bytes: the four characters padded to 12 take 1 + 2 + 3 + 4 =
    // 10, hence two spaces. A character that does not fit the precision is left out whole, and so
    // is "(null)". An unknown conversion ends the output there.
    const std::pair<std::string, std::string> cases[] = {
        {format("%#x|%#.0x|%#X", 0, 0, 0), "0x0||0X0"},
        {format("%lx %ld", 0x8000000e, -1), "8000000e -1"},
        {format("%p %#llp %.2p", 0x1234, 0xab, 1), "00001234 0x000000ab 01"},
        {format("%*d|%0*.*d|", -4, 1, 3, -1, 2), "1   |002|"},
        {format("100%% %03c%-2c|%c", 'a', 0x100 + 'b', 0), std::string("100%   ab |\0", 12)},
        {format("%5s|%-4.2s|", "abc", "abc"), "  abc|ab  |"},
        {format("%s|%.6ls|%.5s|", nullptr, nullptr, nullptr), "(null)|(null)||"},
        {format("%12ls|", u"aé€😀"), "  aé€😀|"},
        {format("%ls", u"\xdc00\xd800z\xd800"), "\uFFFD\uFFFDz\uFFFD"},
        {format("%.1ls|%.4ls|%.3ls|%.3ls", u"é", u"é€", u"😀", u"\xd800z"), "|é||"},
        {format("%.1lc%lc|", 0x100e9, 0), "é|"},
        {format("a%"), "a"},
        {format("a%5%b"), "a"},
        {format("a%hlxb", 1), "a"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(text, expected);
}

TEST(Format, StaysWithinItsBuffers) {
    std::vector<char> buffer(5, '?');
    const auto stored = [&] { return std::string(buffer.begin(), buffer.end()); };
    // With no room nothing is written, not even a NUL, but the length is still returned.
    EXPECT_EQ(format_text(buffer.data(), 0, "%d", 123), 3);
    EXPECT_EQ(stored(), "?????");
    // The four-byte character and the NUL do not both fit behind the "a", so none of its bytes is
    // stored. The text ends after the "a", and the last byte of the buffer is also zero.
    EXPECT_EQ(format_text(buffer.data(), 5, "a%ls", u"😀"), 5);
    EXPECT_EQ(stored(), std::string("a\0??\0", 5));
    EXPECT_EQ(format_text(buffer.data(), 5, "%s", "0123456789"), 10);
    EXPECT_STREQ(buffer.data(), "0123");
    // The length stops at UINT32_MAX instead of wrapping round to a small number that would look
    // like a text that fits.
    EXPECT_EQ(format_text(buffer.data(), 5, "%99999999999d%*d%#.99999999999o", 1, INT32_MIN, 2, 3),
              UINT32_MAX);
    EXPECT_STREQ(buffer.data(), "    ");

    // Has no terminator, so the precision alone must stop the reading. After "aé" three of the six
    // bytes are left, too few for the four of a surrogate pair, so the unit behind the last one
    // must not be looked at.
    const std::vector<char16_t> without_nul = {u'a', u'é', 0xd800};
    EXPECT_EQ(format("%.3ls|%.6ls", without_nul.data(), without_nul.data()), "aé|aé");
}

TEST(Format, SplitsDigitsExactlyOverTheWholeRange) {
    // A factor that is too large or too small shows first next to a multiple of 10000.
    for (uint64_t multiple = 10000; multiple <= UINT32_MAX; multiple += 10000) {
        char digits[4];
        // Order matters: the digits compared are those of the second call. For 20000 the quotients
        // are 2 and then, for 19999, 1 with the digits 9999.
        if (split_last_four_digits(std::end(digits), multiple) != multiple / 10000 ||
            split_last_four_digits(std::end(digits), multiple - 1) != multiple / 10000 - 1 ||
            std::memcmp(digits, "9999", 4) != 0)
            FAIL() << multiple;
    }
}

TEST(Console, LevelsAndThreshold) {
    // Threshold 7 hides debug messages and 4 hides warnings as well; a hidden message returns 0.
    // The prefix is not counted, so "x42" gives 3. Text marked with "\001c" or without a level
    // gets no prefix, and "\0018" is no level, so it is printed as it is. 255 characters still
    // fit; with 256 the last is lost and the result is -1.
    const struct {
        int32_t threshold;
        const char* message;
        std::string shown;
        int32_t result;
    } cases[] = {
        {7, LEVEL_DEBUG "x", "", 0},
        {7, LEVEL_INFO "x%d", "EFI stub: x42", 3},
        {4, LEVEL_WARNING "x", "", 0},
        {4, LEVEL_ERROR "x", "EFI stub: x", 1},
        {10, LEVEL_DEBUG "x", "EFI stub: x", 1},
        {4, "x", "x", 1},
        {4, "\001cx", "x", 1},
        {4, "\0018x", "\0018x", 3},
        {4, "%255d", std::string(253, ' ') + "42", 255},
        {4, "%256d", std::string(254, ' ') + "4[Message truncated]\n", -1},
    };
    for (const auto& c : cases) {
        checked_firmware firmware;
        print_threshold = c.threshold;
        EXPECT_EQ(print_message(c.message, 42), c.result);
        EXPECT_EQ(firmware.console, c.shown);
    }
}

TEST(Console, WritesUtf16InBatches) {
    const auto units = [](size_t count) { return std::u16string(count, u'x'); };
    // A batch is closed once it has 126 units. A line feed becomes two units, and a surrogate pair
    // is never split: after 125 units it makes the batch 127 long. Bytes that are not valid UTF-8
    // each become the unit of the same value.
    const std::pair<std::string, std::vector<std::u16string>> cases[] = {
        {"", {}},
        {"a\nb\r", {u"a\r\nb\r"}},
        {"é€😀", {u"é€😀"}},
        {"\xc0\x80\xed\xa0\x80\xf4\x90\x80\x80\xf8\xe9",
         {u"\xc0\x80\xed\xa0\x80\xf4\x90\x80\x80\xf8\xe9"}},
        {std::string(300, 'x'), {units(126), units(126), units(48)}},
        {std::string(125, 'x') + "😀x", {units(125) + u"😀", u"x"}},
    };
    for (const auto& [text, writes] : cases) {
        checked_firmware firmware;
        write_utf8_to_console(text.c_str());
        EXPECT_EQ(firmware.console_writes, writes);
    }
}

} // namespace

/*
 * Checks how the loader's options turn into a command line, a measurement and settings. The UTF-16
 * options are measured in full, but only their first line is converted to UTF-8, and parsing that
 * line sets global variables, which the tests read back. Each case creates its own firmware and
 * expects the defaults wherever its line says nothing, so no setting may carry over from the case
 * before. Most tests also look at the firmware's blocks, to see that temporary memory is freed.
 */
#include "efi/command_line.h"
#include "efi/console.h"
#include "efi/measure.h"
#include "efi/options.h"
#include "tests/host/stub_test.h"

namespace {

TEST(CommandLine, IsTheFirstLineAsUtf8) {
    const auto wide = [](size_t count) { return std::u16string(count, u'x'); };
    const auto narrow = [](size_t count) { return std::string(count, 'x'); };
    // The line may have 1023 bytes and a NUL. A longer one is cut at the last white space outside
    // quotes, which is dropped too: "a b", a tab and 1020 letters are 1024 bytes and leave "a b".
    // A no-break space is no place to cut, and without any such place nothing is left. The limit
    // counts UTF-8 bytes, so 1020 letters, "a " and a euro sign are 1025.
    const struct {
        std::u16string options;
        std::string line;
        bool cut = false;
        int unused_bytes = 0;
    } cases[] = {
        {u"", ""},
        {u"a é€😀", "a é€😀"},
        {u"a\r\nb", "a\r"},
        {{u"a\0b", 3}, "a"},
        {u"\xdc00\xd800z\xd800", "\uFFFD\uFFFDz"},
        {u"a\xd800\n", "a", false, 3},
        {u"a " + wide(1021), "a " + narrow(1021)},
        {u"a b\t" + wide(1020), "a b", true},
        {u"a " + wide(1020) + u"€", "a", true},
        {u"a \"b c\"\u00a0" + wide(1024), "a", true},
        {wide(1024) + u" a", "", true},
    };
    for (const auto& c : cases) {
        checked_firmware firmware;
        firmware.set_load_options(c.options);
        int32_t size = 0;
        const char* line = load_options_to_utf8(firmware.image, size);
        EXPECT_EQ(line, c.line);
        // The size includes the NUL. It can exceed the text: a lone surrogate before the line
        // break is counted as three bytes but not written.
        EXPECT_EQ(size, c.line.size() + 1 + c.unused_bytes);
        EXPECT_EQ(firmware.block_at(line).size, size);
        EXPECT_EQ(firmware.console, c.cut ? error("Command line is too long: truncated to " +
                                                  std::to_string(c.line.size()) + " bytes")
                                          : "");
    }
}

TEST(CommandLine, EveryByteOfTheOptionsIsMeasured) {
    checked_firmware firmware;
    firmware.add_tpm();
    int32_t size = 0;
    firmware.image.load_options_size = 10;
    // Null options give an empty line and are not measured, whatever their size says; hence the
    // single measurement below.
    EXPECT_STREQ(load_options_to_utf8(firmware.image, size), "") << "null options";

    firmware.set_load_options(u"a\nbc");
    // One byte less than the four units take, so the last is cut in half. The text ends at the
    // line break, yet all seven bytes must be measured.
    firmware.image.load_options_size = 7;
    EXPECT_STREQ(load_options_to_utf8(firmware.image, size), "a");
    ASSERT_EQ(firmware.measurements.size(), 1);
    EXPECT_EQ(firmware.measurements[0].data, (bytes{'a', 0, '\n', 0, 'b', 0, 'c'}));
    // The first word is the size of the whole event: 26 bytes of fixed fields and 26 of text with
    // its NUL make 52. The 14 covers the header from its own field to the event type: 4 + 2 + 4 +
    // 4.
    EXPECT_EQ(firmware.measurements[0].event,
              words({52, 14}) + le(1, 2) + words({9, 6, 0x8f3b22ed, 26}) +
                  text_bytes("LOADED_IMAGE::LoadOptions") + bytes(1));
}

TEST(Measurement, PrefersTheTpmToConfidentialComputing) {
    checked_firmware firmware;
    const uint32_t data = address_of(firmware.place({1}));
    // Having no device to measure with is no failure: the console stays empty.
    EXPECT_EQ(measure_and_log_data(data, 1, measured_event::initrd), status::unsupported);
    firmware.add_confidential_computing();
    EXPECT_EQ(measure_and_log_data(data, 1, measured_event::initrd), status::success);
    firmware.add_tpm();
    EXPECT_EQ(measure_and_log_data(data, 1, measured_event::initrd), status::success);

    // The first event went to confidential computing, where the fake maps index 9 to 109; the
    // second went to the TPM, which uses 9 directly. The size is 26 + 13 = 39.
    for (size_t i = 0; const uint32_t index : {109, 9})
        EXPECT_EQ(firmware.measurements.at(i++).event, words({39, 14}) + le(1, 2) +
                                                           words({index, 6, 0x8f3b22ec, 13}) +
                                                           text_bytes("Selko initrd") + bytes(1));
    EXPECT_EQ(firmware.console, "");
    EXPECT_THAT(firmware.blocks, IsEmpty());
}

TEST(Measurement, WarnsOfEachFailure) {
    // These are the calls in the order in which they are made. The last fails after the event was
    // allocated, so the empty blocks prove that it is freed on that path too.
    for (const char* service : {"MapPcrToMrIndex", "AllocatePool", "HashLogExtendEvent"}) {
        checked_firmware firmware;
        firmware.add_confidential_computing();
        firmware.fail(service);
        EXPECT_EQ(measure_and_log_data(0, 0, measured_event::load_options), status::device_error);
        EXPECT_EQ(firmware.console, warning("Failed to measure data for event 1: 0x80000007"));
        EXPECT_THAT(firmware.blocks, IsEmpty());
    }
}

// Puts all the flags into one string, so a case also fails if its line sets a flag that it should
// not.
std::string settings() {
    return std::to_string(print_threshold) + (initrd_disabled ? " noinitrd" : "") +
           (chunked_read_disabled ? " nochunk" : "") + (virtual_map_disabled ? " novamap" : "") +
           (pci_dma_disable_requested ? " nodma" : "");
}

TEST(Options, SetTheirFlags) {
    // Names must match exactly, including case. Of quiet and efi=debug the later one sets the
    // threshold. Each efi= starts anew for nochunk but not for novamap or nodma, and
    // no_disable_early_pci_dma wins even if it comes first. A bare "--" ends the options, while
    // "--=x" is just an unknown one.
    const std::pair<const char*, std::string> cases[] = {
        {nullptr, "7"},
        {"Quiet quieter efi video nokaslr efi=debugger,nodebug,,", "7"},
        {" quiet=0 \"noinitrd\"", "4 noinitrd"},
        {"quiet efi=debug", "10"},
        {"efi=debug quiet", "4"},
        {"efi=,nochunk,novamap,disable_early_pci_dma", "7 nochunk novamap nodma"},
        {"efi=nochunk,novamap,disable_early_pci_dma efi=", "7 novamap nodma"},
        {"efi=no_disable_early_pci_dma,disable_early_pci_dma", "7"},
        {"--=x quiet -- noinitrd", "4"},
    };
    for (const auto& [line, expected] : cases) {
        checked_firmware firmware;
        EXPECT_EQ(parse_boot_options(line), status::success);
        EXPECT_EQ(settings(), expected) << line;
        // These hold for every line, with or without nokaslr.
        EXPECT_TRUE(kaslr_disabled && soft_reserve_allowed() && firmware.blocks.empty());
    }
}

// Items that are not understood leave the last good one in force: in the final case mode=2
// survives eight of them. Numbers with a leading zero are decimal, 0x is accepted for a mode, and
// an empty mode is 0. Kind 3 is auto and 4 is list; vesafb is not looked at.
TEST(Options, LastGraphicsItemThatIsUnderstoodWins) {
    // Kind; mode or width; height; pixel format; depth.
    const std::pair<std::string, std::array<int32_t, 5>> cases[] = {
        {"mode=0x10", {1, 16}},
        {"mode=3,mode=", {1, 0}},
        {"0640x480", {2, 640, 480, -1, 0}},
        {"640x480-rgb", {2, 640, 480, 0, 0}},
        {"640x480-16,640x480-bgr", {2, 640, 480, 1, 0}},
        {"640x480-272", {2, 640, 480, -1, 16}},
        {"list,,auto", {3}},
        {"auto video=efifb:list video=vesafb:auto", {4}},
        {"mode=2,mode=1z,640X480,640x,640x480-,640x480-rgba,640x480z,autos,lis", {1, 2}},
    };
    for (const auto& [items, expected] : cases) {
        checked_firmware firmware;
        // The string lives only until the end of this statement, so the parser must not keep
        // pointers into it.
        EXPECT_EQ(parse_boot_options(("video=efifb:" + items).c_str()), status::success);
        const graphics_request& r = requested_graphics;
        EXPECT_THAT(expected, ElementsAre(static_cast<int>(r.kind), r.width, r.height,
                                          r.pixel_format, r.depth))
            << items;
    }
}

} // namespace

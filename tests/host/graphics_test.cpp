/*
 * Checks how configure_graphics_output chooses a display and a mode, describes the framebuffer in
 * the screen record and lists the modes. A test adds displays to a graphics_firmware, plans
 * failures and then calls configure, which passes the request through parse_video_option and not
 * as an argument. The displays must be there first, since their number gives the size of the
 * handle buffer. The outcome is read from the record, the display's current mode, the console text
 * and the log of requests.
 */
#include "efi/graphics.h"
#include "efi/options.h"
#include "efi/screen_info.h"
#include "tests/host/stub_test.h"

namespace {

constexpr int rgb = 0, bgr = 1, masked = 2, blt = 3;
constexpr uefi::pixel_masks bits_24 = {0xff0000, 0xff00, 0xff, 0};
constexpr uefi::pixel_masks bits_32 = {0xff0000, 0xff00, 0xff, 0xff000000};

// Lines are 8 pixels longer than the picture, so code that confuses the width with the line length
// is caught: 800 pixels of 32 bits take 808 × 4 = 3232 bytes.
uefi::graphics_mode_info mode(uint32_t width, uint32_t height, int format,
                              uefi::pixel_masks masks = {}) {
    return {0, width, height, uefi::pixel_format{format}, masks, width + 8};
}

struct graphics_firmware : checked_firmware {
    screen_info_record record = {};

    status configure(const char* request = "") {
        parse_video_option(request);
        const status result = configure_graphics_output(record, uefi::graphics_output_protocol::id,
                                                        displays.size() * sizeof(uefi::handle));
        // Holds on success and on failure alike: nothing that was allocated may remain.
        EXPECT_THAT(blocks, IsEmpty());
        return result;
    }
};

// The masks decide the depth: 0xf800, 0x5c0 and 0x1f span 5 bits each, even though 0x5c0 has a
// gap, so the depth is 15 and a line has 809 × 15 / 8 = 1516 bytes, rounded down. The last case
// overflows the 16-bit fields: 0x14008 × 4 = 0x50020 leaves a line of 32.
TEST(Graphics, RecordDescribesTheFramebuffer) {
    const struct {
        uefi::graphics_mode_info info;
        uint64_t base;
        uint32_t depth, line;
        bytes colours;
    } cases[] = {
        {mode(800, 600, rgb, bits_24), 0xe0000000, 32, 3232, {8, 0, 8, 8, 8, 16, 8, 24}},
        {mode(800, 600, bgr), 0x1200000034, 32, 3232, {8, 16, 8, 8, 8, 0, 8, 24}},
        {mode(800, 600, masked, bits_24), 0, 24, 2424, {8, 16, 8, 8, 8, 0, 0, 0}},
        {mode(801, 600, masked, {0xf800, 0x5c0, 0x1f, 0}), 0, 15, 1516, {5, 11, 5, 6, 5, 0, 0, 0}},
        {mode(800, 600, masked), 0, 0, 0, bytes(8)},
        {mode(0x14000, 0x1ffff, -1), 0, 32, 32, {8, 16, 8, 8, 8, 0, 8, 24}},
    };
    for (const auto& c : cases) {
        graphics_firmware firmware;
        firmware.add_display({c.info}).current.frame_buffer_base = c.base;
        EXPECT_EQ(firmware.configure(), status::success);
        // The record keeps only 16 bits of the height, and the expected size is computed from
        // that.
        const uint32_t height = c.info.vertical_resolution & 0xffff;
        // Written out byte by byte, so a field that moves is noticed too. A base above 4 GiB, such
        // as 0x1200000034, puts 0x12 in the upper word and turns the flags from 1 into 3.
        EXPECT_EQ(bytes_at(&firmware.record, 64),
                  bytes(15) + bytes{0x70} + bytes(2) + le(c.info.horizontal_resolution, 2) +
                      le(height, 2) + le(c.depth, 2) + le(c.base) + words({c.line * height, 0}) +
                      le(c.line, 2) + c.colours + bytes(4) + le(1) + le(c.base >> 32 ? 3 : 1) +
                      le(c.base >> 32) + bytes(2));
    }
}

// The first usable display with the console wins, and otherwise the first usable one. A blt-only
// display, an unknown format or a failed HandleProtocol rules a display out.
TEST(Graphics, PrefersTheConsolesDisplay) {
    // Each display is its format and whether it shows the console. The nth lies at n × 256 MiB.
    const struct {
        std::vector<std::pair<int, bool>> displays;
        failure call;
        uint32_t chosen;
        status result = status::success;
    } cases[] = {
        {{{bgr, false}, {bgr, true}, {bgr, true}}, {}, 2},
        {{{bgr, false}, {bgr, false}}, {}, 1},
        {{{blt, true}, {bgr, false}}, {}, 2},
        {{{bgr, true}, {bgr, false}}, {"HandleProtocol"}, 2},
        {{{blt, true}, {4, false}}, {}, 0, status::not_found},
        {{{bgr, true}}, {"AllocatePool"}, 0, status::device_error},
        {{{bgr, true}}, {"LocateHandle"}, 0, status::device_error},
    };
    for (const auto& c : cases) {
        graphics_firmware firmware;
        for (const auto& [format, console] : c.displays)
            firmware.add_display({mode(800, 600, format)}, console);
        c.call.plan(firmware);
        EXPECT_EQ(firmware.configure(), c.result);
        // The bases are multiples of 0x10000000, so the top four bits give the display's number.
        // Zero means that the record was not filled.
        EXPECT_EQ(firmware.record.base_low >> 28, c.chosen) << "case " << &c - cases;
        EXPECT_EQ(firmware.console, "");
    }
}

// A mode's index is its number, and 0 is current at the start. A request that cannot be met leaves
// mode 0 in place and still succeeds. Here the current mode is not queried, so the third QueryMode
// asks about mode 3, and its failure lets "1024x768" fall to mode 4. "auto" takes the largest
// area, then the greatest depth, then the first: 4 and 5 tie, and 5 is chosen once 4 cannot be
// queried.
TEST(Graphics, SetsTheRequestedMode) {
    const std::vector modes = {mode(800, 600, bgr),
                               mode(800, 600, rgb),
                               mode(1600, 1200, blt),
                               mode(1024, 768, masked, bits_24),
                               mode(1024, 768, masked, bits_32),
                               mode(768, 1024, bgr)};
    const std::string not_found = error("Couldn't find requested mode");
    const struct {
        const char* request;
        uint32_t chosen;
        std::string console = {};
        failure call = {};
    } cases[] = {
        {"", 0},
        {"mode=0", 0, "", {"QueryMode"}},
        {"mode=5", 5},
        {"mode=6", 0, error("Requested mode is invalid")},
        {"mode=2", 0, error("Invalid PixelFormat")},
        {"mode=5", 0, error("Couldn't get mode information"), {"QueryMode"}},
        {"mode=5", 0, error("Failed to set requested mode"), {"SetMode"}},
        {"800x600-32", 0},
        {"800x600-rgb", 1},
        {"1024x768", 3},
        {"1024x768", 4, "", {"QueryMode", 3}},
        {"1024x768-32", 4},
        {"800x600-24", 0, not_found},
        {"1600x1200", 0, not_found},
        {"auto", 4},
        {"auto", 5, "", {"QueryMode", 4}},
    };
    for (const auto& c : cases) {
        graphics_firmware firmware;
        const fake_display& display = firmware.add_display(modes);
        c.call.plan(firmware);
        EXPECT_EQ(firmware.configure(c.request), status::success);
        EXPECT_EQ(display.current.mode, c.chosen) << c.request;
        EXPECT_EQ(uint32_t{firmware.record.width}, modes[c.chosen].horizontal_resolution);
        // One call if the mode changes or if SetMode is the call that fails, and otherwise none: a
        // mode that is already set is not set again.
        EXPECT_EQ(firmware.count("SetMode"), c.chosen != 0 || c.call.service == "SetMode");
        EXPECT_EQ(firmware.console, c.console);
    }
}

TEST(Graphics, ListsTheModes) {
    graphics_firmware firmware;
    firmware.add_display({mode(800, 600, rgb), mode(1, 1, rgb), mode(640, 480, bgr),
                          mode(640, 480, masked, bits_24), mode(640, 480, blt),
                          mode(640, 480, -1)});
    // The listing queries the current mode too, so the second call is for mode 1. That mode is
    // missing from the list, and the others still follow.
    firmware.fail("QueryMode", status::device_error, 2);
    EXPECT_EQ(firmware.configure("list"), status::success);
    EXPECT_EQ(firmware.console, R"(Available graphics modes are 0-5
  * = current mode
  - = unusable mode
Mode   0 * : Resolution 800x600-rgb
Mode   2   : Resolution 640x480-bgr
Mode   3   : Resolution 640x480-24
Mode   4  -: Resolution 640x480-blt
Mode   5   : Resolution 640x480-xxx

Press any key to continue (or wait 10 seconds)
)");
    // The timer counts units of 100 ns, so 100000000 is the 10 seconds that the text promises.
    EXPECT_EQ(firmware.requests, "timer 2 100000000;");
    EXPECT_EQ(firmware.count("ReadKeyStroke"), 1);
}

TEST(Graphics, ListingKeepsTheModeThatItStartedWith) {
    graphics_firmware firmware;
    fake_display& display = firmware.add_display({mode(800, 600, rgb), mode(640, 480, rgb)});
    // A console may set a mode of its own when it is written to.
    static uefi::simple_text_output_protocol* const console = firmware.system.con_out;
    // A copy with one entry replaced; the text still goes to the real console, so it can be
    // checked.
    uefi::simple_text_output_protocol meddler = *console;
    meddler.output_string = [](uefi::simple_text_output_protocol*, const char16_t* text) {
        fake_display& shown = fake->displays.front();
        (void)shown.set_mode(&shown, 1);
        return console->output_string(console, text);
    };
    firmware.system.con_out = &meddler;

    EXPECT_EQ(firmware.configure("list"), status::success);
    // The first write already switches to mode 1, so the star on mode 0 shows that the current
    // mode was noted before anything was printed.
    EXPECT_THAT(firmware.console, HasSubstr("Mode   0 * : Resolution 800x600-rgb\nMode   1   :"));
    // The listing must also set the starting mode again when it is done.
    EXPECT_EQ(display.current.mode, 0);
}

// If the timer runs out, the 10 seconds have already passed and no stall may follow. Each of the
// other problems prevents the wait, so an error is printed and a stall of 10000000 µs takes its
// place.
TEST(Graphics, ListingStallsOnlyIfItCannotWait) {
    for (const std::string problem :
         {"timeout", "ConIn", "CreateEvent", "SetTimer", "WaitForEvent", "ReadKeyStroke"}) {
        graphics_firmware firmware;
        firmware.add_display({mode(800, 600, rgb)});
        firmware.key_is_pressed = problem != "timeout";
        if (problem == "ConIn")
            firmware.system.con_in = nullptr;
        // "timeout" and "ConIn" are not names of services, so for them this plans nothing that
        // takes effect.
        firmware.fail(problem);
        EXPECT_EQ(firmware.configure("list"), status::success);
        EXPECT_EQ(firmware.console.ends_with(error("Unable to read key, continuing in 10 seconds")),
                  problem != "timeout");
        EXPECT_EQ(firmware.requests.ends_with("stall 10000000;"), problem != "timeout") << problem;
    }
}

} // namespace

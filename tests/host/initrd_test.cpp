/*
 * Checks where load_initial_ramdisk gets a RAM disk, what it publishes, measures and prints, and
 * that a failure leaves nothing behind. Each test starts from an initrd_firmware, which has a TPM,
 * a file and an option naming it, and may add an offered disk or a planned failure. load runs the
 * code, and published follows the configuration table to the bytes. The two sources hold different
 * letters, so the contents tell which one was used.
 */
#include "efi/initrd.h"
#include "efi/options.h"
#include "tests/host/stub_test.h"

namespace {

constexpr uint32_t limit = ram_start + 16 * MiB;
// One byte more than a page, so a small change in the reported size also changes the number of
// pages.
const bytes offered(0x1001, 'O'), named(100, 'N');
const std::string from_path = info("Loaded initrd from SELKO_EFI_INITRD_MEDIA_GUID device path");
const std::string from_file = info("Loaded initrd from command line option");

struct initrd_firmware : checked_firmware {
    explicit initrd_firmware(std::u16string_view options = u"initrd=disk") {
        add_tpm();
        (*files)[u"disk"] = {named};
        set_load_options(options);
    }

    status load() { return load_initial_ramdisk(&image, UINT32_MAX, limit, nullptr); }

    // The record holds the address and then the size. It must be a live block of the stub's, or
    // contents throws, and the disk must end at or below the limit.
    [[nodiscard]] bytes published() const {
        const bytes record = contents(table(SELKO_EFI_INITRD_MEDIA_GUID));
        EXPECT_LE(word_at(record, 0) + word_at(record, 4), limit);
        return bytes_at(pointer_at(word_at(record, 0)), word_at(record, 4));
    }
};

TEST(Initrd, AnOfferedOneWinsAndIsMeasured) {
    initrd_firmware firmware;
    firmware.offer_initrd(offered);
    // The second LoadFile reports 0x1000 bytes instead of 0x1001, and that later size is the one
    // to publish and measure.
    firmware.initrd_size_change = -1;
    initrd_record* record = nullptr;
    EXPECT_EQ(load_initial_ramdisk(&firmware.image, 0, limit, &record), status::success);
    EXPECT_EQ(record, firmware.table(SELKO_EFI_INITRD_MEDIA_GUID));
    EXPECT_EQ(firmware.published(), bytes(0x1000, 'O'));
    EXPECT_EQ(firmware.measurements.at(0).data, firmware.published());
    EXPECT_EQ(firmware.console, from_path + info("Measured initrd data into PCR 9"));
}

TEST(Initrd, AnEmptyOneIsPublishedButNotMeasured) {
    initrd_firmware firmware;
    firmware.offer_initrd({});
    EXPECT_EQ(firmware.load(), status::success);
    EXPECT_THAT(firmware.published(), IsEmpty());
    EXPECT_EQ(firmware.console, from_path);
}

TEST(Initrd, FilesServeWithoutAnOfferOrRoomForIt) {
    for (const bool is_offered : {false, true}) {
        initrd_firmware firmware;
        if (is_offered) {
            firmware.offer_initrd(offered);
            // Only the first allocation fails, so the offered disk gives way and the file still
            // finds room.
            firmware.fail("AllocatePages", status::not_found);
        }
        EXPECT_EQ(firmware.load(), status::success);
        EXPECT_EQ(firmware.published(), named);
        EXPECT_EQ(firmware.console, from_file);
        EXPECT_THAT(firmware.measurements, IsEmpty());
    }
}

// All the steps share one firmware, so the checks at the end cover them together. Only the volume
// that cannot be opened prints anything. The disabling flag comes last, to show that it overrides
// even an offered disk.
TEST(Initrd, HavingNoneIsASilentSuccess) {
    initrd_firmware firmware;
    EXPECT_EQ(load_initial_ramdisk(nullptr, limit, limit, nullptr), status::success);
    firmware.fail("OpenVolume", status::unsupported);
    EXPECT_EQ(firmware.load(), status::success);
    firmware.set_load_options(u"quiet");
    EXPECT_EQ(firmware.load(), status::success);
    firmware.offer_initrd(offered);
    initrd_disabled = true;
    EXPECT_EQ(firmware.load(), status::success);

    EXPECT_EQ(firmware.console, error("Failed to open volume"));
    EXPECT_TRUE(firmware.tables.empty() && firmware.blocks.empty());
}

// A size query that succeeds is an error, as it should find the buffer too small, and so is a
// second size beyond the buffer. With a change of -2, 0x1001 bytes span two pages but the reported
// 0xfff only one, so a clean-up that went by the smaller size would leave a page in `blocks`. A
// LoadFile that returns not_found becomes load_error and does not fall back to the file.
TEST(Initrd, FailuresAreReportedAndLeaveNothing) {
    const struct {
        failure call;
        status result;
        int32_t size_change = 0;
        const char16_t* options = u"initrd=disk";
    } cases[] = {
        {{"LocateDevicePath"}, status::device_error},
        {{"HandleProtocol"}, status::device_error},
        {{"LoadFile", 1, status::success}, status::load_error},
        {{"AllocatePages", 1, status::out_of_resources}, status::out_of_resources},
        {{"AllocatePages", 1, status::not_found}, status::not_found, 0, u""},
        {{"LoadFile", 2, status::not_found}, status::load_error},
        {{}, status::load_error, 0x1000},
        {{"AllocatePool", 2}, status::device_error, -2},
        {{"InstallConfigurationTable"}, status::device_error, -2},
        {{"LocateDevicePath", 1, status::not_found}, status::not_found, 0, u"initrd=absent"},
    };
    for (const auto& c : cases) {
        initrd_firmware firmware(c.options);
        firmware.offer_initrd(offered);
        firmware.initrd_size_change = c.size_change;
        c.call.plan(firmware);
        EXPECT_EQ(firmware.load(), c.result) << c.call;
        // Only the end is compared, since other messages may come before the final one.
        EXPECT_THAT(firmware.console,
                    testing::EndsWith(
                        error("Failed to load initrd: " + hex(static_cast<uint32_t>(c.result)))));
        EXPECT_TRUE(firmware.tables.empty() && firmware.blocks.empty()) << c.call;
    }
}

} // namespace

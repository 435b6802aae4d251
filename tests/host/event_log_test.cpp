/*
 * Checks which measurement log save_measurement_log puts into its configuration table and how it
 * finds the log's size. log_firmware lays a log out in the fake's memory, runs the function and
 * returns the installed record as bytes, which the tests compare with one built by record_of. Many
 * cases damage one field of a sample entry through patched, so their offsets depend on the layouts
 * in event_logs.h.
 */
#include "efi/event_log.h"
#include "tests/host/fake/event_logs.h"
#include "tests/host/stub_test.h"

namespace {

constexpr auto format_1 = uefi::event_log_format::tcg_1_2, format_2 = uefi::event_log_format::tcg_2;

const bytes header = spec_id_header();
// Takes 75 bytes: 8 for PCR and type, 4 for the digest count, 22 and 34 for the digests, 4 for the
// data size at offset 68, and 3 of data.
const bytes entry = format_2_entry(13, {1, 2, 3});
const bytes old_entry = format_1_entry(4, 13, {1, 2, 3});

bytes patched(bytes data, size_t offset, const bytes& replacement) {
    patch(data, offset, replacement);
    return data;
}

bytes record_of(const bytes& log, uint8_t format, uint32_t preboot_size = 0) {
    return le(log.size()) + le(preboot_size) + bytes{format} + log + bytes(3);
}

struct log_firmware : checked_firmware {
    // The second address is where the last entry starts, not where the log ends; the code under
    // test has to size that entry itself.
    void add_log(uefi::event_log_format format, const bytes& earlier, const bytes& last) {
        const uint32_t first = address_of(place(earlier + last));
        logs[format] = {first, first + earlier.size()};
    }

    // Empty if nothing was installed.
    bytes save() {
        save_measurement_log();
        const void* record = table(SELKO_EFI_MEASUREMENT_LOG_GUID);
        // Compares a count with a bool: one block with a record, none without, so a buffer kept
        // after a failure shows up here.
        EXPECT_EQ(blocks.size(), record != nullptr);
        EXPECT_TRUE(record == nullptr || block_at(record).type == memory_type{9});
        return record != nullptr ? contents(record) : bytes();
    }
};

TEST(EventLog, ComesFromTheBestSource) {
    // The final events tables hold one and two entries, so a size of 75 or 150 tells whose table
    // was read. With a TPM, an unusable first GetEventLog leads to the format 1 log; confidential
    // computing alone has no such second choice.
    const struct {
        bool tpm, cc;
        failure call;
        bytes record;
    } cases[] = {
        {true, true, {}, record_of(header + entry, 2, entry.size())},
        {true, true, {"GetEventLog"}, record_of(old_entry + old_entry, 1)},
        {true, false, {"GetEventLog", 1, status::success}, record_of(old_entry + old_entry, 1)},
        {false, true, {}, record_of(header + entry, 2, 2 * entry.size())},
        {false, true, {"GetEventLog"}, {}},
        {false, true, {"GetEventLog", 1, status::success}, {}},
        {false, false, {}, {}},
        {true, false, {"InstallConfigurationTable"}, {}},
        {true, false, {"AllocatePool"}, {}},
    };
    for (const auto& c : cases) {
        log_firmware firmware;
        if (c.tpm)
            firmware.add_tpm();
        if (c.cc)
            firmware.add_confidential_computing();
        firmware.add_log(format_1, old_entry, old_entry);
        firmware.add_log(format_2, header, entry);
        firmware.add_table(uefi::tcg2_final_events_table_guid,
                           firmware.place(final_events(1, entry)));
        firmware.add_table(uefi::cc_final_events_table_guid,
                           firmware.place(final_events(2, entry + entry)));
        c.call.plan(firmware);
        EXPECT_EQ(firmware.save(), c.record) << "case " << &c - cases;
        EXPECT_EQ(firmware.console, c.call.service == "AllocatePool"
                                        ? error("Unable to allocate memory for event log")
                                        : "");
    }
}

TEST(EventLog, LeavesOutALastEntryThatCannotBeSized) {
    // The header's data is 24 + 4 + 2 * 4 = 36 bytes, so a stated 35 cuts the algorithm table
    // short. The last three rows keep a good header, but the entry has one digest instead of two,
    // an algorithm 12 that the header does not list, or type 0 with no data.
    const std::pair<bytes, bytes> cases[] = {
        {patched(header, 0, {1}), entry},    // PCR
        {patched(header, 4, {4}), entry},    // type
        {patched(header, 27, {1}), entry},   // digest
        {patched(header, 47, {'x'}), entry}, // signature
        {patched(header, 28, {35}), entry},  // the table reaches past the header's data
        {spec_id_header({}), format_2_entry(13, {1}, {})},
        {header, format_2_entry(13, {1}, {{4, 20}})},
        {header, format_2_entry(13, {1}, {{4, 20}, {12, 48}})},
        {header, format_2_entry(0, {})},
    };
    for (const auto& [first, last] : cases) {
        log_firmware firmware;
        firmware.add_tpm();
        firmware.add_log(format_2, first, last);
        EXPECT_EQ(firmware.save(), record_of(first, 2));
    }
}

TEST(EventLog, FinalEventsCountUpToTheFirstThatCannotBeSized) {
    const bytes unknown = format_2_entry(13, {}, {{12, 48}, {4, 20}});
    // A count of 0x100000001 yields one entry though two are there, as its low 32 bits are 1.
    const std::pair<bytes, size_t> cases[] = {
        {final_events(0, entry), 0},
        {final_events(0x80000000, entry), 0},
        {final_events(0x100000001, entry + entry), entry.size()},
        {final_events(0x7fffffff, entry + unknown), entry.size()},
        {final_events(3, entry + patched(entry, 68, le(0xfffffff0))), entry.size()},
    };
    for (const auto& [table, size] : cases) {
        log_firmware firmware;
        firmware.add_tpm();
        firmware.add_log(format_2, header, entry);
        // A last address of zero means an empty log, while the first still leads to the header
        // with the digest sizes.
        firmware.logs[format_2].last = 0;
        firmware.add_table(uefi::tcg2_final_events_table_guid, firmware.place(table));
        EXPECT_EQ(firmware.save(), record_of({}, 2, size));
    }
}

TEST(EventLog, AnImpossibleLogIsNotInstalled) {
    constexpr uint64_t high = 1ull << 32;
    // Moving the first address by 69 puts it one byte past the last. As 32-bit sums, 72 +
    // 0xffffffc0 and 32 + 0xffffffe0 would wrap to 8 and 0. The last row makes header and entry
    // 0xffffffff bytes together, which leaves no room for the record's own fields.
    const struct {
        uefi::event_log_format format;
        bytes last;
        uint64_t first_moved = 0, last_moved = 0;
    } cases[] = {
        {format_2, entry, header.size() + 1},
        {format_2, entry, high, high},
        {format_2, entry, 0, high},
        {format_2, patched(entry, 68, le(0xffffffc0))},
        {format_1, patched(old_entry, 28, le(0xffffffe0))},
        {format_1, patched(old_entry, 28, le(0xffffffff - header.size() - 32))},
    };
    for (const auto& c : cases) {
        log_firmware firmware;
        firmware.add_tpm();
        firmware.add_log(c.format, header, c.last);
        firmware.logs[c.format].first += c.first_moved;
        firmware.logs[c.format].last += c.last_moved;
        EXPECT_THAT(firmware.save(), IsEmpty()) << "case " << &c - cases;
        EXPECT_EQ(firmware.console, "");
    }
}

} // namespace

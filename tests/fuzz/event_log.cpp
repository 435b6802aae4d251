// Nothing says where the firmware's log ends but its own size fields, so the stub has to believe
// any size that is possible. The input therefore chooses the fields of a log whose sizes are either
// true or impossible, and the sanitizer guards the log's true end.
#include "efi/event_log.h"

#include "efi/kernel_tables.h"
#include "tests/fuzz/fuzz.h"
#include "tests/host/fake/event_logs.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

struct log_maker : FuzzedDataProvider {
    using FuzzedDataProvider::FuzzedDataProvider;

    algorithm_list algorithms;

    uint16_t up_to(uint16_t most) { return ConsumeIntegralInRange<uint16_t>(0, most); }

    bytes header() {
        for (int count = up_to(4); count > 0; count--)
            algorithms.emplace_back(up_to(5), up_to(70));
        bytes entry = spec_id_header(algorithms);
        if (ConsumeBool()) // Any field but the data's size and the table may be damaged.
            entry[ConsumeBool() ? up_to(27) : 32 + up_to(27)] ^= ConsumeIntegral<uint8_t>();
        if (ConsumeBool()) {
            entry.resize(32 + up_to(entry.size() - 32));
            patch(entry, 28, le(entry.size() - 32));
        }
        return entry;
    }

    bytes entry(bool is_format_2) {
        algorithm_list digests;
        for (int count = up_to(4); count > 0; count--) {
            const uint16_t id = up_to(5);
            const auto known = std::find_if(algorithms.begin(), algorithms.end(),
                                            [&](auto pair) { return pair.first == id; });
            digests.emplace_back(id, known != algorithms.end() ? known->second : 0);
        }
        const bytes data(up_to(40), 0xda);
        bytes made =
            is_format_2 ? format_2_entry(up_to(1), data, digests) : format_1_entry(0, 1, data);
        if (ConsumeBool())
            patch(made, made.size() - data.size() - 4, le(UINT32_MAX - up_to(0xffff)));
        return made;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fake_firmware firmware;
    log_maker maker(data, size);
    const bool is_format_2 = maker.ConsumeBool();
    const bytes header = maker.header(), log = header + maker.entry(is_format_2);

    bytes events;
    const int count = maker.up_to(3);
    for (int i = 0; i < count; i++)
        events = events + maker.entry(true);
    // A count may be too large if something that is no entry follows.
    const bytes table = maker.ConsumeBool()
                            ? final_events(count, events)
                            : final_events(maker.ConsumeIntegral<uint64_t>(), events + bytes(12));

    const uint64_t start = address_of(firmware.place(log)), high = 1ull << 32;
    const uint64_t first = start + maker.PickValueInArray({0ul, high});
    const uint64_t last =
        maker.PickValueInArray<uint64_t>({start + header.size(), 0, start - 1, start + high});
    install_event_log_copy(uefi::event_log_format{is_format_2 ? 2u : 1u}, first, last, false,
                           reinterpret_cast<uefi::final_events_table*>(firmware.place(table)));

    if (const void* installed = firmware.table(SELKO_EFI_MEASUREMENT_LOG_GUID)) {
        const bytes record = firmware.contents(installed);
        const uint32_t copied = word_at(record, 0);
        require(copied == 0 || copied == header.size() || copied == log.size(), "whole entries");
        require(slice(record, 9, record.size() - 9) == slice(log, 0, copied) + bytes(3),
                "the copy");
        require(word_at(record, 4) <= events.size(), "the final events' size");
    }
    require_no_violations(firmware);
    return 0;
}

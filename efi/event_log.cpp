#include "efi/event_log.h"

#include "efi/console.h"
#include "efi/memory.h"
#include "include/address.h"
#include "include/byte_order.h"

#include <cstring>
#include <span>

using uefi::event_log_format;

namespace {

// The entries of the TCG PC Client firmware profile. None of them is aligned.

// TCG_PCR_EVENT. Its data follows.
struct [[gnu::packed]] format_1_entry {
    uint32_t pcr_index;
    uint32_t event_type;
    uint8_t digest[20];
    uint32_t event_size;
};

// The start of TCG_PCR_EVENT2. The digests follow, each behind its algorithm's id; then the size
// of the data, and the data.
struct [[gnu::packed]] format_2_entry {
    uint32_t pcr_index;
    uint32_t event_type;
    uint32_t digest_count;
};

// The data of a format-2 log's first entry, which is itself in format 1. The algorithms follow.
struct [[gnu::packed]] spec_id_event {
    char signature[16];
    uint8_t platform_and_version[8];
    uint32_t number_of_algorithms;
};

struct [[gnu::packed]] algorithm {
    uint16_t id;
    uint16_t digest_size;
};

using algorithm_table = std::span<const algorithm>;

// Empty unless the entry is a Spec ID header whose data holds the whole table.
algorithm_table algorithms_of(uint32_t first_entry) {
    constexpr uint8_t no_digest[sizeof(format_1_entry::digest)] = {};
    const auto* header = pointer_at<const format_1_entry>(first_entry);
    if (header->pcr_index != 0 || header->event_type != uefi::ev_no_action ||
        memcmp(header->digest, no_digest, sizeof(no_digest)) != 0 ||
        header->event_size < sizeof(spec_id_event))
        return {};

    const auto* event = reinterpret_cast<const spec_id_event*>(header + 1);
    if (memcmp(event->signature, "Spec ID Event03", sizeof(event->signature)) != 0 ||
        event->number_of_algorithms > (header->event_size - sizeof(*event)) / sizeof(algorithm))
        return {};
    return {reinterpret_cast<const algorithm*>(event + 1), event->number_of_algorithms};
}

const algorithm* find_algorithm(algorithm_table algorithms, uint16_t id) {
    for (const algorithm& candidate : algorithms) {
        if (candidate.id == id)
            return &candidate;
    }
    return nullptr;
}

// 0 for an entry that is empty or cannot be understood.
uint64_t format_2_entry_size(uint32_t address, algorithm_table algorithms) {
    const auto* entry = pointer_at<const format_2_entry>(address);
    if (algorithms.empty() || entry->digest_count != algorithms.size())
        return 0;

    const uint8_t* bytes = pointer_at(address);
    uint32_t offset = sizeof(*entry);
    for (size_t digest = 0; digest < algorithms.size(); digest++) {
        const algorithm* used = find_algorithm(algorithms, read_le16(bytes + offset));
        if (used == nullptr)
            return 0;
        offset += sizeof(used->id) + used->digest_size;
    }

    const uint32_t event_size = read_le32(bytes + offset);
    if (entry->event_type == 0 && event_size == 0)
        return 0;
    return uint64_t{offset} + sizeof(event_size) + event_size;
}

uint64_t last_entry_size(event_log_format format, uint32_t first, uint32_t last) {
    if (format == event_log_format::tcg_2)
        return format_2_entry_size(last, algorithms_of(first));
    return uint64_t{sizeof(format_1_entry)} + pointer_at<const format_1_entry>(last)->event_size;
}

// Returns false if the log cannot be where the firmware says.
bool measure_log(event_log_format format, uint64_t first, uint64_t last, uint32_t& size) {
    if (first >= address_space_end || last >= address_space_end || (last != 0 && last < first))
        return false;
    const uint64_t end = last == 0 ? first : last + last_entry_size(format, first, last);
    size = static_cast<uint32_t>(end - first);
    return end <= address_space_end && end - first + sizeof(event_log_record) <= UINT32_MAX;
}

// The sum ends at the first entry that has no size, or no possible one.
uint32_t final_events_size(const uefi::final_events_table* table, uint32_t first_log_entry) {
    if (table == nullptr)
        return 0;
    const uint32_t start = address_of(table + 1);
    uint32_t end = start;
    for (auto left = static_cast<int32_t>(table->number_of_events); left > 0; left--) {
        const uint64_t size = format_2_entry_size(end, algorithms_of(first_log_entry));
        if (size == 0 || end + size >= address_space_end)
            break;
        end += size;
    }
    return end - start;
}

// Returns false if the firmware has no log in that format.
bool copy_log(uefi::measurement_protocol* protocol, event_log_format format,
              const uefi::guid* final_events_guid) {
    uefi::physical_address first = 0;
    uefi::physical_address last = 0;
    bool truncated = false;
    if (failed(protocol->get_event_log(protocol, format, &first, &last, &truncated)) || first == 0)
        return false;

    const void* final_events =
        final_events_guid != nullptr ? find_configuration_table(*final_events_guid) : nullptr;
    install_event_log_copy(format, first, last, truncated,
                           static_cast<const uefi::final_events_table*>(final_events));
    return true;
}

} // namespace

void save_measurement_log() {
    uefi::tcg2_protocol* tpm = nullptr;
    uefi::cc_measurement_protocol* cc = nullptr;
    if (!failed(locate_protocol(tpm))) {
        if (!copy_log(tpm, event_log_format::tcg_2, &uefi::tcg2_final_events_table_guid))
            copy_log(tpm, event_log_format::tcg_1_2, nullptr);
    } else if (!failed(locate_protocol(cc))) {
        copy_log(cc, event_log_format::tcg_2, &uefi::cc_final_events_table_guid);
    }
}

void install_event_log_copy(event_log_format format, uefi::physical_address first,
                            uefi::physical_address last, bool /*truncated*/,
                            const uefi::final_events_table* final_events) {
    uint32_t log_size = 0;
    if (!measure_log(format, first, last, log_size))
        return;

    const uint32_t record_size = sizeof(event_log_record) + log_size;
    event_log_record* record = nullptr;
    if (failed(allocate_pool(memory_type::acpi_reclaim, record_size, record))) {
        print_message(LEVEL_ERROR "ERROR: Unable to allocate memory for event log\n");
        return;
    }

    memset(record, 0, record_size);
    record->log_size = log_size;
    record->final_events_preboot_size = final_events_size(final_events, first);
    record->format = static_cast<uint8_t>(format);
    memcpy(record->log(), pointer_at(first), log_size);
    (void)install_or_free(SELKO_EFI_MEASUREMENT_LOG_GUID, record);
}

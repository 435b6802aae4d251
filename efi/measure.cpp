#include "efi/measure.h"

#include "efi/console.h"
#include "efi/uefi/security.h"

#include <cstring>

namespace {

struct event_description {
    uint32_t pcr;
    uint32_t tag;
    uint32_t text_length; // with the NUL
    char text[52];
};

constexpr event_description event_table[] = {
    {9, 0x8f3b22ec, 13, "Selko initrd"},
    {9, 0x8f3b22ed, 26, "LOADED_IMAGE::LoadOptions"},
};

// An event whose data is a TCG_PCClientTaggedEvent. The text follows.
struct [[gnu::packed]] tagged_event {
    uefi::measurement_event header;
    uint32_t tag;
    uint32_t text_length;
};
static_assert(sizeof(tagged_event) == 26);

status extend(uefi::measurement_protocol* protocol, uint32_t register_index, uint32_t address,
              uint32_t size, const event_description& description) {
    const uint32_t record_size = sizeof(tagged_event) + description.text_length;
    tagged_event* record = nullptr;
    status result = allocate_pool(memory_type::loader_data, record_size, record);
    if (failed(result))
        return result;

    record->header = {.size = record_size,
                      .header_size = sizeof(record->header) - sizeof(record->header.size),
                      .header_version = 1,
                      .register_index = register_index,
                      .event_type = uefi::ev_event_tag};
    record->tag = description.tag;
    record->text_length = description.text_length;
    memcpy(record + 1, description.text, description.text_length);

    result = protocol->hash_log_extend_event(protocol, 0, address, size, &record->header);
    free_pool(record);
    return result;
}

} // namespace

status measure_and_log_data(uint32_t address, uint32_t size, measured_event event) {
    const event_description& description = event_table[static_cast<int32_t>(event)];
    uefi::tcg2_protocol* tpm = nullptr;
    uefi::cc_measurement_protocol* cc = nullptr;
    status result;

    if ((void)locate_protocol(tpm); tpm != nullptr) {
        result = extend(tpm, description.pcr, address, size, description);
    } else if ((void)locate_protocol(cc); cc != nullptr) {
        uint32_t register_index = 0;
        result = cc->map_pcr_to_mr_index(cc, description.pcr, &register_index);
        if (!failed(result))
            result = extend(cc, register_index, address, size, description);
    } else {
        return status::unsupported;
    }

    if (failed(result))
        print_message(LEVEL_WARNING "WARNING: Failed to measure data for event %d: 0x%lx\n", event,
                      result);
    return result;
}

// The protocols for measured boot (TCG EFI Protocol Specification), random numbers and memory
// protection.
#pragma once

#include "efi/uefi/base.h"

namespace uefi {

enum class event_log_format : uint32_t {
    tcg_1_2 = 1,
    tcg_2 = 2,
};

// EFI_TCG2_EVENT and EFI_CC_EVENT, which agree. The event's data follows.
struct [[gnu::packed]] measurement_event {
    uint32_t size;
    uint32_t header_size;
    uint16_t header_version;
    uint32_t register_index;
    uint32_t event_type;
};

constexpr uint32_t ev_no_action = 3;
constexpr uint32_t ev_event_tag = 6;

// The TPM's protocol and the confidential-computing one begin alike.
struct measurement_protocol {
    unused get_capability;
    status (*get_event_log)(measurement_protocol*, event_log_format, physical_address* first_entry,
                            physical_address* last_entry, bool* truncated);
    status (*hash_log_extend_event)(measurement_protocol*, uint64_t flags, physical_address data,
                                    uint64_t size, measurement_event*);
};

struct tcg2_protocol : measurement_protocol {
    static constexpr guid id = make_guid(0x607f766c, 0x7455, 0x42be, 0x930b, 0xe4d76db2720f);
};

struct cc_measurement_protocol : measurement_protocol {
    static constexpr guid id = make_guid(0x96751a3d, 0x72f4, 0x41a6, 0xa794, 0xed5d0e67ae6b);

    status (*map_pcr_to_mr_index)(cc_measurement_protocol*, uint32_t pcr, uint32_t* mr);
};

constexpr guid tcg2_final_events_table_guid =
    make_guid(0x1e2ed096, 0x30e2, 0x4254, 0xbd89, 0x863bbef82325);
constexpr guid cc_final_events_table_guid =
    make_guid(0xdd4a4648, 0x2de7, 0x4665, 0x964d, 0x21d9ef5fb446);

struct final_events_table {
    uint64_t version;
    uint64_t number_of_events;
    // The events follow.
};

constexpr guid rng_algorithm_raw = make_guid(0xe43176d7, 0xb6e8, 0x4827, 0xb784, 0x7ffdc4b68561);

struct rng_protocol {
    static constexpr guid id = make_guid(0x3152bca5, 0xeade, 0x433d, 0x862e, 0xc01cdc291f44);

    unused get_info;
    status (*get_rng)(rng_protocol*, const guid* algorithm, uintn size, uint8_t* value);
};

struct memory_attribute_protocol {
    static constexpr guid id = make_guid(0xf4560cf6, 0x40ec, 0x4b4a, 0xa192, 0xbf1d57d0b189);

    status (*get_memory_attributes)(memory_attribute_protocol*, physical_address base,
                                    uint64_t size, uint64_t* attributes);
    status (*set_memory_attributes)(memory_attribute_protocol*, physical_address base,
                                    uint64_t size, uint64_t attributes);
    status (*clear_memory_attributes)(memory_attribute_protocol*, physical_address base,
                                      uint64_t size, uint64_t attributes);
};

} // namespace uefi

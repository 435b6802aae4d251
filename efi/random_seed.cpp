#include "efi/random_seed.h"

#include "efi/console.h"
#include "efi/memory.h"
#include "efi/uefi/security.h"
#include "include/address.h"

#include <cstring>

namespace {

constexpr uint32_t rng_size = 32;
constexpr uint32_t largest_earlier_seed = 512;
constexpr char16_t variable_name[] = u"RandomSeed";

status read_variable(uint32_t& size, uint8_t* data) {
    return runtime_services().get_variable(variable_name, &SELKO_EFI_SEED_TABLE_GUID, nullptr,
                                           &size, data);
}

// Each of these two adds to the record's size only if it succeeds.

status append_rng_bytes(uefi::rng_protocol* rng, seed_record& record) {
    uint8_t* room = record.seed() + record.size;
    status result = rng->get_rng(rng, &uefi::rng_algorithm_raw, rng_size, room);
    if (result == status::unsupported)
        result = rng->get_rng(rng, nullptr, rng_size, room);
    if (!failed(result))
        record.size += rng_size;
    return result;
}

// A value that cannot be deleted would come again at the next boot, and is not used.
status append_variable(uint32_t room_size, seed_record& record) {
    uint8_t* room = record.seed() + record.size;
    uint32_t size = room_size;
    status result = read_variable(size, room);
    if (!failed(result) && size > room_size)
        result = status::load_error;
    if (!failed(result))
        result = runtime_services().set_variable(variable_name, &SELKO_EFI_SEED_TABLE_GUID, 0, 0,
                                                 nullptr);
    if (failed(result))
        memset(room, 0, room_size);
    else
        record.size += size;
    return result;
}

// The new record takes the place of the earlier one, so it also takes over its seed.
status merge_and_install(seed_record& record, seed_record* earlier, uint32_t earlier_size) {
    if (earlier_size != 0)
        memcpy(record.seed() + record.size, earlier->seed(), earlier_size);
    record.size += earlier_size;

    const status result = install_configuration_table(SELKO_EFI_SEED_TABLE_GUID, &record);
    if (!failed(result) && earlier_size != 0) {
        memset(earlier->seed(), 0, earlier_size);
        free_pool(earlier);
    }
    return result;
}

void warn_of_failure(const char* warning, const seed_record* earlier) {
    print_message(warning);
    if (earlier != nullptr)
        print_message(LEVEL_WARNING "WARNING: Retaining bootloader-supplied seed only");
}

} // namespace

status collect_random_seed() {
    uefi::rng_protocol* rng = nullptr;
    const status lookup = locate_protocol(rng);
    uint32_t variable_size = 0;
    (void)read_variable(variable_size, nullptr);
    if (failed(lookup) && variable_size == 0)
        return lookup;

    auto* earlier = static_cast<seed_record*>(find_configuration_table(SELKO_EFI_SEED_TABLE_GUID));
    const uint32_t earlier_size =
        earlier != nullptr && earlier->size <= largest_earlier_seed ? earlier->size : 0;
    const uint32_t allocation_size = saturating_add(
        variable_size, sizeof(seed_record) + (rng != nullptr ? rng_size : 0) + earlier_size);

    seed_record* record = nullptr;
    status result = allocate_pool(memory_type::acpi_reclaim, allocation_size, record);
    if (failed(result)) {
        warn_of_failure(LEVEL_WARNING "WARNING: Failed to allocate memory for RNG seed.\n",
                        earlier);
        return result;
    }

    record->size = 0;
    if (rng != nullptr)
        result = append_rng_bytes(rng, *record);
    if (variable_size != 0)
        result = append_variable(variable_size, *record);
    if (record->size != 0) {
        result = merge_and_install(*record, earlier, earlier_size);
        if (!failed(result))
            return result;
    }

    memset(record, 0, allocation_size);
    free_pool(record);
    warn_of_failure(LEVEL_WARNING
                    "WARNING: Failed to obtain seed from EFI_RNG_PROTOCOL or EFI variable\n",
                    earlier);
    return result;
}

status read_rng_bytes(uint32_t size, uint8_t* buffer) {
    uefi::rng_protocol* rng = nullptr;
    const status result = locate_protocol(rng);
    return failed(result) ? result : rng->get_rng(rng, nullptr, size, buffer);
}

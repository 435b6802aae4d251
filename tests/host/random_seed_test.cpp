#include "efi/random_seed.h"
#include "tests/host/stub_test.h"

#include <numeric>

namespace {

const bytes variable(16, 0xaa);
const std::string retained = "EFI stub: WARNING: Retaining bootloader-supplied seed only";

bytes rng_bytes(size_t size = 32) {
    bytes values(size);
    std::iota(values.begin(), values.end(), 1);
    return values;
}

struct seed_firmware : checked_firmware {
    bytes earlier_record;

    // `sources` has an r for the protocol and a v for the variable, or a V for one whose size is
    // over-reported when it is read.
    seed_firmware(const std::string& sources, int earlier_size) {
        if (sources.starts_with('r'))
            add_rng();
        if (sources.ends_with('v'))
            variables[u"RandomSeed"] = {SELKO_EFI_SEED_TABLE_GUID, variable};
        if (sources.ends_with('V'))
            variables[u"RandomSeed"] = {SELKO_EFI_SEED_TABLE_GUID, variable, 0, 1};
        if (earlier_size >= 0) {
            earlier_record = le(earlier_size) + bytes(earlier_size, 0xee);
            void* record = allocate_pool(memory_type::acpi_reclaim, earlier_record.size());
            add_table(SELKO_EFI_SEED_TABLE_GUID,
                      std::memcpy(record, earlier_record.data(), earlier_record.size()));
        }
    }

    [[nodiscard]] bytes record() const { return contents(table(SELKO_EFI_SEED_TABLE_GUID)); }
};

TEST(RandomSeed, JoinsTheSourcesThatDeliver) {
    const struct {
        std::string sources;
        int earlier_size;
        failure call;
        bytes seed;
        size_t room;
        bytes freed = {};
    } cases[] = {
        {"r", -1, {}, rng_bytes(), 32},
        {"v", -1, {}, variable, 16},
        {"rv", 512, {}, rng_bytes() + variable + bytes(512, 0xee), 560, le(512) + bytes(512)},
        {"r", 513, {}, rng_bytes(), 32},
        {"r", 0, {}, rng_bytes(), 32},
        {"rv", -1, {"GetRNG", 1, status::unsupported}, rng_bytes() + variable, 48},
        {"rv", -1, {"GetRNG"}, variable, 48},
        {"rv", -1, {"GetVariable", 2}, rng_bytes(), 48},
        {"rv", -1, {"SetVariable"}, rng_bytes(), 48},
        {"rV", -1, {}, rng_bytes(), 48},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        seed_firmware firmware(c.sources, c.earlier_size);
        c.call.plan(firmware);
        EXPECT_EQ(collect_random_seed(), status::success);

        const bytes record = firmware.record();
        const bool variable_stays = c.call.service.ends_with("Variable") || c.sources == "rV";
        EXPECT_EQ(slice(record, 0, 4 + c.seed.size()), le(c.seed.size()) + c.seed);
        EXPECT_EQ(record.size(), 4 + c.room);
        EXPECT_EQ(firmware.blocks.back().type, memory_type{9});
        EXPECT_EQ(firmware.variables.size(), variable_stays);
        if (variable_stays)
            EXPECT_EQ(slice(record, 36, 16), bytes(16));
        EXPECT_EQ(firmware.freed_bytes, c.freed);
        EXPECT_EQ(firmware.console, "");
    }
}

TEST(RandomSeed, FailureWipesTheNewSeedAndKeepsTheEarlierOne) {
    const std::string not_obtained =
        warning("Failed to obtain seed from EFI_RNG_PROTOCOL or EFI variable");
    const struct {
        std::string sources;
        int earlier_size;
        failure call;
        std::string console;
        size_t wiped;
    } cases[] = {
        {"", 8, {"", 1, status::not_found}, "", 0},
        {"r",
         0,
         {"AllocatePool"},
         warning("Failed to allocate memory for RNG seed.") + retained,
         0},
        {"r", -1, {"GetRNG"}, not_obtained, 36},
        {"v", 513, {"SetVariable"}, not_obtained + retained, 20},
        {"V", 8, {"", 1, status::load_error}, not_obtained + retained, 28},
        {"rv", 8, {"InstallConfigurationTable"}, not_obtained + retained, 60},
    };
    for (const auto& c : cases) {
        seed_firmware firmware(c.sources, c.earlier_size);
        c.call.plan(firmware);
        EXPECT_EQ(collect_random_seed(), c.call.result);
        EXPECT_EQ(firmware.console, c.console);
        EXPECT_EQ(firmware.freed_bytes, bytes(c.wiped));
        EXPECT_EQ(firmware.blocks.size(), c.earlier_size >= 0);
        if (c.earlier_size >= 0)
            EXPECT_EQ(firmware.record(), firmware.earlier_record);
    }
}

TEST(RandomSeed, AHugeVariableFailsTheAllocation) {
    seed_firmware firmware("r", -1);
    firmware.runtime_table.get_variable = [](const char16_t*, const uefi::guid*, uint32_t*,
                                             uint32_t* size, void*) {
        *size = UINT32_MAX - 8;
        return status::buffer_too_small;
    };
    EXPECT_EQ(collect_random_seed(), status::out_of_resources);
}

TEST(RandomSeed, ANullInterfaceCountsAsAbsent) {
    checked_firmware firmware;
    firmware.boot_table.locate_protocol = [](const uefi::guid*, void*, void** interface) {
        *interface = nullptr;
        return status::success;
    };
    EXPECT_EQ(collect_random_seed(), status::not_found);
    EXPECT_THAT(firmware.calls, ElementsAre("GetVariable"));
    uint8_t byte = 0;
    EXPECT_EQ(read_rng_bytes(1, &byte), status::not_found);
}

TEST(RandomSeed, AsksForRawNumbersButPlainReadsTakeTheDefault) {
    checked_firmware firmware;
    bytes buffer(5);
    EXPECT_EQ(read_rng_bytes(5, buffer.data()), status::not_found);
    firmware.add_rng();
    EXPECT_EQ(read_rng_bytes(5, buffer.data()), status::success);
    EXPECT_EQ(buffer, rng_bytes(5));

    firmware.fail("GetRNG", status::unsupported);
    EXPECT_EQ(collect_random_seed(), status::success);
    EXPECT_EQ(firmware.requests, "default;0xe43176d7;default;");
}

} // namespace

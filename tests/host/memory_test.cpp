#include "efi/kernel_window.h"
#include "efi/memory.h"
#include "tests/host/stub_test.h"

namespace {

TEST(MemoryMap, IsFetchedWithRoomToGrow) {
    for (const bool install : {false, true}) {
        checked_firmware firmware;
        memory_map_record* map = nullptr;
        ASSERT_EQ(fetch_memory_map(map, install), status::success);
        EXPECT_EQ(bytes_at(map, 20), words({3 * 48, 48, 1, firmware.map_key, 35 * 48}));
        EXPECT_EQ(firmware.block_at(map).size, 24 + 35 * 48);
        EXPECT_EQ(firmware.block_at(map).type, memory_type(install ? 9 : 2));
        EXPECT_EQ(firmware.table(SELKO_EFI_EXIT_MEMORY_MAP_GUID), install ? map : nullptr);
    }
}

TEST(MemoryMap, FailureLeavesNothing) {
    const std::pair<failure, status> cases[] = {
        {{"GetMemoryMap", 1, status::success}, status::load_error},
        {{"AllocatePool"}, status::device_error},
        {{"InstallConfigurationTable"}, status::device_error},
        {{"GetMemoryMap", 2, status::buffer_too_small}, status::buffer_too_small},
    };
    for (const auto& [call, result] : cases) {
        checked_firmware firmware;
        call.plan(firmware);
        memory_map_record* map = nullptr;
        EXPECT_EQ(fetch_memory_map(map, true), result) << call;
        EXPECT_TRUE(map == nullptr && firmware.blocks.empty() && firmware.tables.empty()) << call;
    }
}

TEST(Pages, AreWholeAndBelowTheLimit) {
    checked_firmware firmware;
    uint32_t address = 1;
    EXPECT_EQ(allocate_pages_below(1, address, 0x200000), status::out_of_resources);
    EXPECT_EQ(allocate_pages_below(UINT32_MAX, address, 0x1fffff), status::out_of_resources);
    EXPECT_EQ(address, 1);
    EXPECT_EQ(allocate_pages_below(4097, address, UINT32_MAX), status::success);
    EXPECT_EQ(firmware.requests,
              "pages below 0x1fffff;pages below 0x1fffff;pages below 0xffffffff;");
    EXPECT_EQ(firmware.block_at(pointer_at(address)).size, 8192);

    free_pages_of_size(0, address);
    free_pages_of_size(4097, address);
    EXPECT_THAT(firmware.blocks, IsEmpty());
}

TEST(Pages, LowestFitTakesTheFirstRegionThatServes) {
    constexpr uint32_t none = 1;
    const uefi::memory_descriptor taken = {memory_type{4}, 0, 0, 0x100, 0};
    const struct {
        std::vector<uefi::memory_descriptor> map;
        uint32_t size, alignment, minimum, address;
        int refused_attempt = 0;
    } cases[] = {
        {{free_region(0, 0x1000)}, 1, 0, 0, 0},
        {{free_region(0x9000, 0x1000), free_region(0x1000, 0x1000)}, 0x1000, 1, 0, 0x9000},
        {{taken, free_region(MiB, 0x1000), free_region(2 * MiB, 0x2000)}, 0x1001, 1, 0, 2 * MiB},
        {{free_region(0x1000, 0x10000)}, 0x1000, 0x4000, 0x4001, 0x8000},
        {{free_region(0x1000, 0x7000)}, 0x1000, 0x4000, 0x4001, none},
        {{free_region(0x1000, MiB, 0x100000)}, 1, 1, 0, none},
        {{free_region(0x1000, MiB), free_region(2 * MiB, MiB)}, 1, 1, 0, 2 * MiB, 1},
        {{free_region(0x1000, MiB)}, 1, 1, 0, none, 1},
        {{free_region(1ull << 32, MiB), free_region(0xfffff000, MiB)}, 0x2000, 1, 0, none},
        {{free_region(0xfffff000, MiB)}, 0x1000, 1, 0, 0xfffff000},
    };
    for (const auto& c : cases) {
        checked_firmware firmware;
        firmware.memory_map = c.map;
        firmware.fail("AllocatePages", status::device_error, c.refused_attempt);
        uint32_t address = none;
        EXPECT_EQ(allocate_lowest_fit(c.size, c.alignment, address, c.minimum),
                  c.address == none ? status::not_found : status::success);
        EXPECT_EQ(hex(address), hex(c.address));
        EXPECT_EQ(firmware.blocks.size(), c.address == none ? 0 : 1);
    }
}

TEST(ConfigurationTables, FirstExactMatchIsFound) {
    checked_firmware firmware;
    const uefi::guid wanted = {1, 2, 3, {4}}, near = {1, 2, 3, {4, 0, 0, 0, 0, 0, 0, 1}};
    EXPECT_EQ(find_configuration_table(wanted), nullptr);

    int first = 0, second = 0;
    uefi::configuration_table tables[] = {{near, &second}, {wanted, &first}, {wanted, &second}};
    firmware.system.configuration_tables = tables;
    firmware.system.number_of_table_entries = 3;
    EXPECT_EQ(find_configuration_table(wanted), &first);
}

TEST(MemoryAttributes, ProtectCodeAndData) {
    const std::string read_only = "Set 0x10000 0x3000 0x20000;";
    const struct {
        uint64_t current;
        failure call;
        std::string changes, console;
    } cases[] = {
        {0, {}, read_only + "Set 0x13000 0x2000 0x4000;", ""},
        {0x4000, {}, read_only + "Clear 0x10000 0x3000 0x4000;", ""},
        {0, {"LocateProtocol"}, "", ""},
        {0,
         {"Get"},
         "",
         warning("Failed to retrieve memory attributes for image region: 0x80000007")},
        {0, {"Set"}, "", warning("Failed to remap code region read-only")},
        {0, {"Set", 2}, read_only, warning("Failed to remap data region non-executable")},
        {0x4000, {"Clear"}, read_only, warning("Failed to remap code region executable")},
    };
    for (const auto& c : cases) {
        checked_firmware firmware;
        firmware.add_memory_attributes(c.current);
        c.call.plan(firmware);
        apply_memory_attributes(0x10000, 0x5000, 0x3000);
        EXPECT_EQ(firmware.requests, c.changes);
        EXPECT_EQ(firmware.console, c.console);
    }
}

TEST(RelocateImage, PrefersThePreferredAddress) {
    checked_firmware firmware;
    const bytes image = sample_code(5000);
    const uint32_t original = address_of(firmware.place(image)), preferred = ram_start + 8 * MiB;
    uint32_t address = original;
    EXPECT_EQ(relocate_image(nullptr, 1, 1, preferred, 0, 0), status::invalid_parameter);
    EXPECT_EQ(relocate_image(&address, 0, 1, preferred, 0, 0), status::invalid_parameter);
    EXPECT_EQ(relocate_image(&address, 2, 1, preferred, 0, 0), status::invalid_parameter);
    EXPECT_EQ(relocate_image(&address, 1, ram_size + 1, preferred, 0, 0), status::not_found);
    EXPECT_EQ(firmware.console, error("Failed to allocate usable memory for kernel."));
    EXPECT_EQ(address, original);

    for (const uint32_t expected : {preferred, ram_start + 2 * MiB}) {
        EXPECT_EQ(relocate_image(&address, 5000, 9000, preferred, 2 * MiB, ram_start + 1),
                  status::success);
        EXPECT_EQ(address, expected);
        EXPECT_EQ(firmware.contents(pointer_at(address)), image + bytes(0x3000 - 5000, 0xd1));
    }
}

TEST(KernelWindow, StartsAtMostThreePagesAboveAnAlignedBase) {
    for (const uint32_t offset : {0, 0x1000, 0x3000, 0x4000}) {
        checked_firmware firmware;
        firmware.memory_map = {free_region(ram_start + offset, 34ul * MiB)};
        kernel_window window = {};
        ASSERT_EQ(reserve_kernel_window(window), status::success);

        const uint32_t base = ram_start + (offset == 0x4000 ? 2 * MiB : 0);
        EXPECT_EQ(bytes_at(&window, 12), words({base + 0x8000, base + 0x3000, 32 * MiB}));
        EXPECT_EQ(firmware.block_at(pointer_at(base + 0x3000)).size, 32 * MiB);
        EXPECT_EQ(firmware.blocks.size(), 1);
        EXPECT_EQ(
            firmware.console,
            base == ram_start
                ? ""
                : info("Free memory starts at 0x50004000, setting kernel_base to 0x50200000"));
    }
}

} // namespace

// The whole stub, from its entry point to the start-up code.
#include "efi/runtime_map.h"
#include "tests/host/fake/audit.h"
#include "tests/host/fake/event_logs.h"
#include "tests/host/stub_test.h"

#include <libfdt.h>
#include <sys/mman.h>

namespace {

// Each of these strings is a prefix of what a boot prints: started already holds booting, so a
// test compares the whole console with started, its own lines and an ending such as exiting or
// gave_up.
const std::string booting = info("Booting Selko Kernel...");
const std::string started = booting + info("Entering in SVC mode with MMU enabled");
const std::string exiting = info("Exiting boot services...");
const std::string gave_up = error("Failed to update FDT and exit boot services");

// Compiles the tree for a model once and keeps it for the whole run. Callers get a copy, so
// RefusesABadTreeFile can damage its tree without spoiling those of other tests. Each tree has two
// memory reservations and an old bootargs value that a boot may have to replace.
bytes tree_named(const std::string& model) {
    static std::map<std::string, bytes> compiled;
    if (!compiled.contains(model))
        compiled[model] =
            compile_tree("model = \"" + model +
                             R"("; chosen { bootargs = "old"; selko,uefi-mmap-size = "?"; };)",
                         "/memreserve/ 0x1000 0x1000; /memreserve/ 0x4000 0x1000;");
    return compiled[model];
}

// Every boot is audited for a sound hand-off or a clean failure.
struct board : checked_firmware {
    // The file is on the volume whatever the options are, so a test only has to pass dtb=tree to
    // have it read.
    explicit board(std::u16string_view options = u"") {
        set_load_options(options);
        (*files)[u"tree"] = {tree_named("file")};
    }

    // Has the name of the base's function, so that a test on a board gets the audit without asking
    // for it. The status is passed on unchanged.
    status boot() {
        const status result = fake_firmware::boot();
        audit_boot(*this);
        return result;
    }

    // Only for use after the kernel was entered: value() throws if entered is empty.
    [[nodiscard]] const void* tree() const { return pointer_at(entered.value().tree); }

    // Node offset 0 is the root. For a missing property libfdt returns null and puts a negative
    // error in length, so length must not be used then. A missing property and an empty one both
    // give empty bytes.
    [[nodiscard]] bytes root_property(const char* name) const {
        int length = 0;
        const void* value = fdt_getprop(tree(), 0, name, &length);
        return value != nullptr ? bytes_at(value, length) : bytes();
    }

    // Of the runtime regions in the kernel's memory map.
    [[nodiscard]] std::vector<uint64_t> virtual_addresses() const {
        std::vector<uint64_t> addresses;
        // The table must have been installed, as the pointer is used without a test.
        auto* map = static_cast<memory_map_record*>(table(SELKO_EFI_EXIT_MEMORY_MAP_GUID));
        for (const auto& region : descriptors_of(*map)) {
            // Bit 63 marks a runtime region. A region without it is listed too if it was given a
            // virtual address, so a plan that touches the wrong region shows up as an extra
            // element.
            if (region.attribute >> 63 != 0 || region.virtual_start != 0)
                addresses.push_back(region.virtual_start);
        }
        return addresses;
    }
};

// Adds the terminating zero, which is part of a string property's value in a device tree.
bytes c_string(const std::string& text) {
    return text_bytes(text) + bytes(1);
}

TEST(Boot, BareFirmwareGetsAnEmptyTree) {
    board firmware;
    ASSERT_EQ(firmware.boot(), status::success);
    EXPECT_EQ(firmware.console, started + info("Generating empty DTB") + exiting);
    EXPECT_EQ(firmware.entered->destination, ram_start + 0x8000);
    EXPECT_LT(firmware.entered->tree_size, 1000) << "it is packed";
    // Cells are stored big-endian, so these four bytes are the number 2.
    EXPECT_EQ(firmware.root_property("#address-cells"), (bytes{0, 0, 0, 2}));
    EXPECT_EQ(firmware.root_property("#size-cells"), (bytes{0, 0, 0, 2}));
    EXPECT_THAT(chosen_property(firmware.tree(), "bootargs"), IsEmpty());
    // With no reservations in the tree, all 16 bytes of the table stay zero.
    EXPECT_EQ(firmware.contents(firmware.table(SELKO_EFI_RESERVATION_TABLE_GUID)), bytes(16));
    // The table holds the pair of registers twice, and nothing changes them in this boot, so both
    // pairs must be equal.
    EXPECT_EQ(firmware.contents(firmware.table(SELKO_EFI_ENTRY_STATE_TABLE_GUID)),
              words({firmware.cpsr, firmware.sctlr, firmware.cpsr, firmware.sctlr}));
    // The two tables above and the memory map, which is installed on the way to ExitBootServices.
    EXPECT_EQ(firmware.tables.size(), 3);
}

TEST(Boot, ChoosesItsTree) {
    const std::string from_table = info("Using DTB from configuration table");
    const std::string ignored = error("Ignoring DTB from command line.");
    const std::string enabled = info("UEFI Secure Boot is enabled.");
    // The model tells which tree was used: "file" is the one on the volume, "firmware" the one in
    // the configuration table. A SecureBoot value of two bytes cannot be interpreted; the boot
    // goes on, but the command line's tree is ignored just as if Secure Boot were enabled.
    const struct {
        std::string options;
        bytes secure_boot;
        std::string model, console;
    } cases[] = {
        {"", {0}, "firmware", from_table},
        {"a dtb=tree dtb=tree -- b", {0}, "file", info("Using DTB from command line")},
        {"dtb=tree", {1}, "firmware", enabled + ignored + from_table},
        {"a", {1}, "firmware", enabled + from_table},
        {"dtb=tree",
         {1, 1},
         "firmware",
         error("Could not determine UEFI Secure Boot status.") + ignored + from_table},
    };
    for (const auto& c : cases) {
        board firmware(std::u16string(c.options.begin(), c.options.end()));
        firmware.add_table(uefi::dtb_table_guid, firmware.place(tree_named("firmware")));
        firmware.variables[u"SecureBoot"] = {uefi::global_variable_guid, c.secure_boot};
        ASSERT_EQ(firmware.boot(), status::success);
        EXPECT_EQ(firmware.console, started + c.console + exiting);
        EXPECT_EQ(firmware.root_property("model"), c_string(c.model));
        // Without options the tree keeps its own "old". Otherwise the entire command line replaces
        // it, so even "dtb=tree" and what follows "--" reach the kernel.
        EXPECT_EQ(chosen_property(firmware.tree(), "bootargs"),
                  c_string(c.options.empty() ? "old" : c.options));
    }
}

TEST(Boot, IgnoresAFirmwareTreeWithABadHeader) {
    board firmware;
    // 64 zero bytes lack the magic number. A bad tree from the firmware is only skipped, whereas a
    // bad file named by dtb= stops the boot, as the next test shows.
    firmware.add_table(uefi::dtb_table_guid, firmware.place(bytes(64)));
    ASSERT_EQ(firmware.boot(), status::success);
    EXPECT_EQ(firmware.console,
              started + error("Invalid header detected on UEFI supplied FDT, ignoring ...") +
                  info("Generating empty DTB") + exiting);
}

TEST(Boot, RefusesABadTreeFile) {
    const bytes good = tree_named("file");
    // Takes the tree by value, so good stays intact for the other cases. The setter is one of
    // libfdt's functions that write a single header field.
    const auto changed = [&](bytes tree, auto setter, uint32_t value) {
        setter(tree.data(), value);
        return tree;
    };
    // Has 1024 bytes of slack behind the tree, so the total size can be raised to 1024 without
    // passing the end of the file. A reservation list at 1016 then has 8 bytes left, while one
    // entry, and so the terminator, takes 16.
    const bytes roomy = changed(good + bytes(1024), fdt_set_totalsize, 1024);
    // An empty reason means that only the general message appears. The cases without comment are a
    // file that is too short for a header, one that lacks its last byte, a total size one byte
    // above 2 MiB, a structure block off its 4-byte alignment and one of size zero.
    const std::pair<bytes, std::string> cases[] = {
        {bytes(100), error("Device Tree header not valid!")},
        {slice(good, 0, good.size() - 1), error("Truncated device tree! foo!")},
        {changed(good + bytes(2ul * MiB), fdt_set_totalsize, 2 * MiB + 1), ""},
        {changed(roomy, fdt_set_off_mem_rsvmap, 1016), ""}, // a list without end
        {changed(good, fdt_set_off_dt_struct, fdt_off_dt_struct(good.data()) + 1), ""},
        {changed(good, fdt_set_size_dt_struct, 0), ""},
    };
    for (const auto& [file, reason] : cases) {
        board firmware(u"dtb=tree");
        (*firmware.files)[u"tree"] = {file};
        EXPECT_EQ(firmware.boot(), status::load_error);
        // The tree's contents are judged only after "Exiting boot services..." was printed, so
        // that line comes before the reason in every case.
        EXPECT_THAT(firmware.console,
                    testing::EndsWith(exiting + reason +
                                      error("Unable to construct new device tree.") + gave_up));
    }
}

// The fake has no room for such files, so these are the firmware's trees, in memory that is hardly
// touched. In each the blocks overlap or are out of order, so that libfdt adds up their sizes.
TEST(Boot, AHugeTreeIsRefusedUnlessItsBlocksFit) {
    // The sizes are chosen around INT32_MAX. Two blocks of half - 56 bytes add up to 0x80001f90.
    // With most, 0x7fffffc0 + 64 is 0x80000000, one more than a signed 32-bit number holds, though
    // each size is valid alone.
    constexpr uint32_t half = 0x40001000, most = 0x7ffffff8;
    const std::vector<uint32_t> empty_root = {FDT_BEGIN_NODE, 0, FDT_END_NODE, FDT_END};
    const struct {
        uint32_t version, total_size, strings_size, structure_size;
        std::vector<uint32_t> structure;
        bool fits;
    } cases[] = {
        {17, half, half - 56, half - 56, {}, false},
        {17, most, most - 56, 64, empty_root, false},
        {17, most, 64, most - 56, empty_root, false},
        {17, most, 64, 16, empty_root, true},
        // Version 16 has no word for the structure's size: its tags tell.
        {16, most, 128, 0, {FDT_PROP, most - 72}, false}, // up to the last word
        {16, most, 64, most, empty_root, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        // The ten words are the header, 40 bytes long. The reservation list starts at 40, and the
        // structure and the strings both start at 56, which lets either of them claim nearly the
        // whole tree.
        std::vector<uint32_t> cells = {
            FDT_MAGIC,      c.total_size,    56, 56, 40, c.version, 16, 0,
            c.strings_size, c.structure_size};
        // Appends four zero words, bytes 40 to 55: the single entry that ends the reservation
        // list. The structure must follow right behind, at 56.
        cells.resize(56 / 4);
        cells.insert(cells.end(), c.structure.begin(), c.structure.end());
        // Almost 2 GiB are mapped, but pages take up memory only once they are touched. Untouched
        // ones read as zero.
        auto* tree =
            static_cast<fdt32_t*>(mmap(nullptr, c.total_size, PROT_READ | PROT_WRITE,
                                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
        ASSERT_NE(tree, MAP_FAILED);
        std::transform(cells.begin(), cells.end(), tree, cpu_to_fdt32);
        // The version 16 property starts at 56, has 12 bytes of tag, length and name offset, then
        // most - 72 bytes of data. The next tag is thus read at most - 4, which is this word, and
        // the walk ends there.
        tree[c.total_size / 4 - 1] = cpu_to_fdt32(FDT_END);

        board firmware;
        firmware.add_table(uefi::dtb_table_guid, tree);
        EXPECT_EQ(firmware.boot(), c.fits ? status::success : status::load_error);
        EXPECT_EQ(firmware.console,
                  started + info("Using DTB from configuration table") + exiting +
                      (c.fits ? "" : error("Unable to construct new device tree.") + gave_up));
        munmap(tree, c.total_size);
    }
}

TEST(Boot, PlansTheVirtualMap) {
    const std::vector<uint64_t> physical = {0x60001000, 0x70200000, 0x170410000, 0x70600000};
    // Each address follows from the one before. The first region keeps its offset of 0x1000 within
    // 64 KiB. The second has 512 pages, 2 MiB, and starts on a 2 MiB boundary both physically and
    // virtually. The third follows directly at 0x20400000. Its single page is rounded up to 64
    // KiB, so the fourth gets 0x20410000; with 511 pages it is too small to be moved to a 2 MiB
    // boundary.
    const std::vector<uint64_t> planned = {0x20001000, 0x20200000, 0x20400000, 0x20410000};
    // Bit 0x80 of supported stands for SetVirtualAddressMap, and 0x3f7f has it clear. No table at
    // all counts as support. Regions that are not remapped report their physical addresses; if the
    // call itself fails, every address is UINT64_MAX.
    const struct {
        const char16_t* options;
        std::optional<uint32_t> supported;
        failure call;
        std::vector<uint64_t> addresses;
    } cases[] = {
        {u"", {}, {}, planned},
        {u"", 0x80, {}, planned},
        {u"", 0x3f7f, {}, physical},
        {u"efi=novamap", 0x80, {}, physical},
        {u"", {}, {"SetVirtualAddressMap"}, std::vector(4, UINT64_MAX)},
    };
    for (const auto& c : cases) {
        board firmware(c.options);
        // The first of these regions lacks the runtime bit and must not appear in the plan. The
        // fake's own map already supplies the runtime region at physical[0].
        firmware.memory_map.insert(firmware.memory_map.end(),
                                   {{memory_type{4}, 0x70000000, 0, 1, 0},
                                    {memory_type{6}, physical[1], 0, 512, 1ull << 63},
                                    {memory_type{6}, physical[2], 0, 1, 1ull << 63},
                                    {memory_type{6}, physical[3], 0, 511, 1ull << 63}});
        if (c.supported)
            firmware.add_table(uefi::rt_properties_table_guid,
                               firmware.place(words({0x80001, *c.supported})));
        c.call.plan(firmware);
        ASSERT_EQ(firmware.boot(), status::success);
        EXPECT_EQ(firmware.virtual_addresses(), c.addresses);

        // Also holds for the case in which the call fails: the map was handed over before the
        // firmware refused it.
        ASSERT_EQ(firmware.virtual_map.has_value(), c.addresses != physical);
        for (size_t i = 0; firmware.virtual_map && i < 4; i++) {
            ASSERT_EQ(firmware.virtual_map->size(), 4 * descriptor_stride);
            // In a descriptor the physical address is at offset 8 and the virtual one at 16, so
            // this slice covers both. Steps go by the firmware's stride, not by the size of the
            // structure.
            EXPECT_EQ(slice(*firmware.virtual_map, i * descriptor_stride + 8, 16),
                      le(physical[i], 8) + le(planned[i], 8));
        }
    }
}

TEST(Boot, RetriesOnceWithAFreshMap) {
    board firmware;
    firmware.map_changes_before_exit = 1;
    ASSERT_EQ(firmware.boot(), status::success);
    // The fake's map starts with one runtime region. Two planned addresses therefore prove that
    // the plan was made from the map read after the first refusal.
    EXPECT_THAT(firmware.virtual_addresses(), ElementsAre(0x20000000, 0x20011000));
    // No allocation comes between the two attempts, so the second map has to fit into the buffer
    // that was there for the first.
    EXPECT_THAT(std::vector(firmware.calls.end() - 5, firmware.calls.end()),
                ElementsAre("GetMemoryMap", "ExitBootServices", "GetMemoryMap", "ExitBootServices",
                            "SetVirtualAddressMap"));
}

TEST(Boot, RuntimeMapNeverOverflows) {
    board firmware;
    // The buffers have been sized by the time this table is installed, so the regions added here
    // exceed what was reckoned with. The lambda becomes a plain function pointer and cannot
    // capture, which is why it reaches the firmware through fake.
    firmware.boot_table.install_configuration_table = [](const uefi::guid* id, void* table) {
        if (same(*id, SELKO_EFI_EXIT_MEMORY_MAP_GUID)) // Many runtime regions appear late.
            fake->memory_map.resize(20, fake->memory_map.back());
        fake->add_table(*id, table);
        return status::success;
    };
    EXPECT_EQ(firmware.boot(), status::load_error);
    EXPECT_THAT(firmware.console, testing::EndsWith(error("Exit boot services failed.") + gave_up));
    // The table was installed before the map turned out too large, and must be withdrawn when the
    // boot gives up.
    EXPECT_EQ(firmware.table(SELKO_EFI_EXIT_MEMORY_MAP_GUID), nullptr);

    bytes descriptors(96, 0xff);
    runtime_map none = {};
    // A descriptor has 40 bytes, so neither stride can be walked, and 0 would never advance. Such
    // a map counts as one without regions: the result is true, although the 0xff bytes would read
    // as runtime regions.
    for (const uint32_t stride : {0, 39})
        EXPECT_TRUE(plan_runtime_virtual_map({descriptors.data(), 96, stride}, none));
}

TEST(Boot, OptionsDecideWhatIsSaid) {
    // quiet hides the information but not the errors, and a RAM disk that cannot be found does not
    // stop the boot. The debug line falls between the two lines of started, so the last case has
    // to spell them out.
    const std::pair<const char16_t*, std::string> cases[] = {
        {u"quiet", ""},
        {u"quiet initrd=x",
         error("Failed to open file: x") + error("Failed to load initrd: 0x8000000e")},
        {u"efi=debug", booting +
                           info("DEBUG: image addr == 0x50008000, reserve_addr == 0x50003000") +
                           info("Entering in SVC mode with MMU enabled") +
                           info("Generating empty DTB") + exiting},
    };
    for (const auto& [options, console] : cases) {
        checked_firmware firmware;
        firmware.set_load_options(options);
        EXPECT_EQ(firmware.boot(), status::success);
        EXPECT_EQ(firmware.console, console);
    }
}

TEST(Boot, RamDiskStaysWithin512MiBOfTheKernel) {
    // Both limits are a base plus 512 MiB less one: 0x10000000 gives 0x2fffffff. For 0xe0000000
    // the sum is exactly 2^32, which does not fit in 32 bits, so the limit must come out as the
    // last address and not wrap.
    for (const auto& [window, limit] :
         {std::pair(0x10200000u, "0x2fffffff"), std::pair(0xe0000000u, "0xffffffff")}) {
        board firmware;
        firmware.memory_map.insert(firmware.memory_map.begin(), free_region(window, 34ul * MiB));
        firmware.offer_initrd({1});
        // The failure comes after the memory was requested, so the limit is on record although
        // nothing is loaded. The boot goes on without a RAM disk.
        firmware.fail("LoadFile", status::device_error, 2); // That memory is not really there.
        ASSERT_EQ(firmware.boot(), status::success);
        EXPECT_THAT(firmware.requests, testing::StartsWith(std::string("pages below ") + limit));
    }
}

TEST(Boot, WrongSystemTableIsRefusedInSilence) {
    checked_firmware firmware;
    // Flips the topmost bit, so a comparison of the lower 32 bits alone would not notice.
    firmware.system.header.signature ^= 1ull << 63;
    EXPECT_EQ(firmware.boot(), status::invalid_parameter);
    // Not even the console may be used, since it is reached through the same table.
    EXPECT_THAT(firmware.calls, IsEmpty());
}

TEST(Boot, EachFailureHasItsMessagesAndStatus) {
    // The status that the failing call itself returns. Cases with own pass it on; the others
    // replace it with a status of the stub's.
    constexpr status own = status::device_error;
    const std::string with_tree = started + info("Using DTB from command line") + exiting;
    const std::string no_map = started + error("Unable to retrieve UEFI memory map.") + gave_up;
    const std::string no_exit = with_tree + error("Exit boot services failed.") + gave_up;
    // For failures that cost only one message: it goes right after started, and the rest of a
    // normal boot follows. The substr() drops the started that with_tree begins with.
    const auto survived = [&](const std::string& message) {
        return started + error(message) + with_tree.substr(started.size());
    };
    // The number in a failure says which call of that name fails, the first if there is none.
    // map_changes is how often ExitBootServices finds its map outdated. One change is survived by
    // the retry, so the last two cases either fail the reading of the second map or change it
    // again.
    const struct {
        failure call;
        status result;
        std::string console;
        int map_changes = 0;
    } cases[] = {
        {{"HandleProtocol"}, own, error("Failed to get loaded image protocol")},
        {{"AllocatePool", 1},
         status::out_of_resources,
         error("getting command line via LOADED_IMAGE_PROTOCOL")},
        {{"AllocatePool", 2}, own, error("Failed to parse options")},
        {{"AllocatePages"},
         status::not_found,
         booting + error("Unable to allocate memory for uncompressed kernel.") +
             error("Failed to relocate kernel")},
        {{"AllocatePool", 4}, own, started + error("allocate_pool() failed")},
        {{"InstallConfigurationTable"},
         own,
         started + error("install_configuration_table() failed")},
        {{"AllocatePool", 5}, status::success, survived("Failed to allocate memreserve entry!")},
        {{"InstallConfigurationTable", 2},
         status::success,
         survived("Failed to install memreserve config table!")},
        {{"GetMemoryMap", 3}, status::load_error, no_map},
        {{"AllocatePool", 6}, own, no_map},
        {{"Open"},
         status::load_error,
         started + error("Failed to open file: tree") + error("Failed to load device tree!") +
             gave_up},
        {{"AllocatePages", 3},
         status::load_error,
         with_tree + error("Unable to allocate memory for new device tree.") + gave_up},
        {{"GetMemoryMap", 5}, status::load_error, no_exit},
        {{"ExitBootServices"}, status::load_error, no_exit},
        {{"GetMemoryMap", 6}, status::load_error, no_exit, 1},
        {{}, status::load_error, no_exit, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        board firmware(u"dtb=tree");
        firmware.map_changes_before_exit = c.map_changes;
        c.call.plan(firmware);
        EXPECT_EQ(firmware.boot(), c.result);
        EXPECT_EQ(firmware.console, c.console);
        // Before the first ExitBootServices a failing boot takes the table back or has not
        // installed it yet. After that call it stays, even if the call failed.
        EXPECT_EQ(firmware.table(SELKO_EFI_EXIT_MEMORY_MAP_GUID) != nullptr,
                  firmware.count("ExitBootServices") > 0);
    }
}

// Every device is there. One variant has a TPM and offers its RAM disk; the other has the
// confidential-computing protocol, reads its RAM disk from files, and lists its modes.
void equip(board& firmware, bool variant) {
    firmware.set_load_options(
        std::u16string(u"efi=debug,disable_early_pci_dma dtb=Disk2/tree initrd=disk initrd=disk ") +
        (variant ? u"video=efifb:list" : u"video=efifb:auto"));
    firmware.add_second_volume().files[u"tree"] = {tree_named("file")};
    (*firmware.files)[u"disk"] = {bytes(3000, 'd')};
    if (variant) {
        firmware.add_confidential_computing();
    } else {
        firmware.add_tpm();
        firmware.offer_initrd(bytes(5000, 'o'));
    }

    // The log has one event behind its header. The fake is given the address of the log and that
    // of its last entry, here log + header.size(). The final-events table repeats the same entry.
    const bytes header = spec_id_header(), entry = format_2_entry(13, {1});
    const uint32_t log = address_of(firmware.place(header + entry));
    firmware.logs[uefi::event_log_format::tcg_2] = {log, log + header.size()};
    firmware.add_table(uefi::tcg2_final_events_table_guid, firmware.place(final_events(1, entry)));
    firmware.add_table(uefi::dtb_table_guid, firmware.place(tree_named("firmware")));
    // Comes from the firmware's pool, unlike the tables made with place(). The 12 bytes are a
    // 4-byte size and the 8 bytes of seed that the size is set to below.
    firmware.add_table(SELKO_EFI_SEED_TABLE_GUID,
                       std::memset(firmware.allocate_pool(memory_type{9}, 12), 0, 12));
    static_cast<seed_record*>(firmware.table(SELKO_EFI_SEED_TABLE_GUID))->size = 8;
    // SecureBoot must be 0 here: if it were enabled, dtb= would be ignored and the file never
    // read.
    firmware.variables = {{u"RandomSeed", {SELKO_EFI_SEED_TABLE_GUID, {1, 2}}},
                          {u"SecureBoot", {uefi::global_variable_guid, {0}}}};
    firmware.add_rng();
    firmware.add_display({{0, 640, 480, {}, {}, 640}, {0, 800, 600, {}, {}, 800}}, true);
    // Class 0x0604 is a PCI-to-PCI bridge and 0x0200 an Ethernet controller. StepsRunInOrder
    // expects a single Pci.Write for the two.
    firmware.add_pci_device(0, 0x0604);
    firmware.add_pci_device(1, 0x0200);
    // Makes the first exit fail, so the retry is covered too and ExitBootServices appears twice.
    firmware.map_changes_before_exit = 1;
}

TEST(Boot, StepsRunInOrder) {
    board firmware;
    equip(firmware, false);
    ASSERT_EQ(firmware.boot(), status::success);
    // The first measurement is of the command line, the second of the RAM disk. That one is
    // offered by the firmware, so the only Read is for the tree.
    const std::vector<std::string> order = {
        "HashLogExtendEvent", "SetMode",          "GetEventLog",
        "HashLogExtendEvent", "GetRNG",           "Read",
        "Pci.Write",          "ExitBootServices", "ExitBootServices"};
    // Drops the calls that are not listed. What remains must match in order and in number, so an
    // additional Read or measurement fails the test as well.
    std::erase_if(firmware.calls, [&](const std::string& call) {
        return std::count(order.begin(), order.end(), call) == 0;
    });
    EXPECT_EQ(firmware.calls, order);
    EXPECT_EQ(firmware.block_at(firmware.table(SELKO_EFI_FRAMEBUFFER_TABLE_GUID)).type,
              memory_type{9});
}

TEST(Boot, SurvivesTheFailureOfAnyOneCall) {
    for (const bool variant : {false, true}) {
        size_t call = 1, refused = 0;
        // Fails call 1, then call 2 and so on, each time on a new board. There is no fixed end, as
        // a failure may change which calls follow.
        for (;; call++) {
            SCOPED_TRACE("call " + std::to_string(call));
            board firmware;
            equip(firmware, variant);
            firmware.failing_call = call;
            refused += failed(firmware.boot());
            // The boot ended before it reached that call, so nothing was failed and every earlier
            // position has been tried.
            if (firmware.calls.size() < call)
                break;
        }
        std::cout << "Failed each of " << call - 1 << " calls; " << refused << " stop the boot.\n";
        // Guards against a loop that stops early because the equipment is no longer used.
        EXPECT_GT(call, 100);
    }
}

} // namespace

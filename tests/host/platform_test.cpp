// What the stub asks of the machine: the processor, Secure Boot and the PCI bus.
#include "efi/cpu_state.h"
#include "efi/pci.h"
#include "efi/secure_boot.h"
#include "tests/host/stub_test.h"

namespace {

TEST(Processor, StateIsReportedAndRecorded) {
    const struct {
        uint32_t cpsr, sctlr, hsctlr, control;
        std::string message;
    } cases[] = {
        {0x1d3, 0x71, 0x80, 0x71, "Entering in SVC mode with MMU enabled"},
        {0x1df, 0x70, 0x81, 0x70, "Entering in SVC mode with MMU disabled"},
        {0x1da, 0x70, 0x81, 0x81, "Entering in HYP mode with MMU enabled"},
    };
    for (const auto& c : cases) {
        checked_firmware firmware;
        firmware.cpsr = c.cpsr, firmware.sctlr = c.sctlr, firmware.hsctlr = c.hsctlr;
        EXPECT_EQ(check_processor_state(), status::success);
        EXPECT_EQ(firmware.console, info(c.message));

        firmware.cpsr += 0x1000, firmware.sctlr += 0x1000, firmware.hsctlr += 0x1000;
        record_exit_cpu_state();
        EXPECT_EQ(firmware.contents(firmware.table(SELKO_EFI_ENTRY_STATE_TABLE_GUID)),
                  words({c.cpsr, c.control, c.cpsr + 0x1000, c.control + 0x1000}));
    }
}

TEST(Processor, NeedsLpae) {
    for (uint32_t vmsa = 0; vmsa < 16; vmsa++) {
        checked_firmware firmware;
        firmware.id_mmfr0 = 0xfffffff0 | vmsa;
        const bool accepted = vmsa == 5 || vmsa == 6 || vmsa == 7;
        EXPECT_EQ(check_processor_state(), accepted ? status::success : status::unsupported);
        EXPECT_EQ(
            firmware.console.ends_with(error("This LPAE kernel is not supported by your CPU")),
            !accepted);
        EXPECT_EQ(firmware.blocks.size() + firmware.tables.size(), accepted ? 2 : 0);
    }
}

TEST(SecureBoot, ComesFromThreeVariables) {
    constexpr uefi::guid loader = {
        0x605dab50, 0xe046, 0x4300, {0xab, 0xb6, 0x3d, 0xd8, 0x10, 0xdd, 0x8b, 0x23}};
    const struct {
        bytes secure_boot, setup_mode, loader_state;
        uint32_t loader_attributes;
        int state;
    } cases[] = {
        {{}, {}, {}, 0, 2},    {{0}, {0}, {}, 0, 2},   {{1}, {1}, {}, 0, 2},  {{1}, {0}, {}, 0, 3},
        {{2}, {2}, {}, 0, 3},  {{1}, {}, {}, 0, 3},    {{1}, {0}, {1}, 6, 2}, {{1}, {0}, {1}, 7, 3},
        {{1}, {0}, {2}, 6, 3}, {{0, 0}, {}, {}, 0, 1},
    };
    const std::string messages[] = {"", error("Could not determine UEFI Secure Boot status."), "",
                                    info("UEFI Secure Boot is enabled.")};
    for (const auto& c : cases) {
        checked_firmware firmware;
        firmware.variables = {{u"SecureBoot", {uefi::global_variable_guid, c.secure_boot}},
                              {u"SetupMode", {uefi::global_variable_guid, c.setup_mode}},
                              {u"MokSBStateRT", {loader, c.loader_state, c.loader_attributes}}};
        std::erase_if(firmware.variables, [](const auto& v) { return v.second.data.empty(); });
        EXPECT_EQ(static_cast<int>(query_secure_boot()), c.state) << "case " << &c - cases;
        EXPECT_EQ(firmware.console, messages[c.state]);
    }
}

TEST(Pci, DisconnectsWhatIsBehindBridgesAndThenStopsThem) {
    checked_firmware firmware;
    disable_pci_bus_mastering();
    EXPECT_THAT(firmware.calls, ElementsAre("LocateHandle"));

    const struct {
        uint32_t bus;
        uint16_t device_class, command;
        bool stays_connected;
        uint16_t command_after;
    } cases[] = {
        {0, 0x0604, 0x107, true, 0x103}, {0, 0x0604, 0x103, true, 0x103},
        {0, 0x0600, 0x107, true, 0x107}, {1, 0x0604, 0x107, false, 0x103},
        {1, 0x0300, 0x107, true, 0x107}, {2, 0x0380, 0x107, false, 0x107},
    };
    for (const auto& c : cases)
        firmware.add_pci_device(c.bus, c.device_class, c.command);
    disable_pci_bus_mastering();

    for (size_t i = 0; const fake_pci_device& device : firmware.pci_devices) {
        EXPECT_EQ(device.connected, cases[i].stays_connected) << i;
        EXPECT_EQ(device.command, cases[i++].command_after);
    }
    const auto first_write = std::find(firmware.calls.begin(), firmware.calls.end(), "Pci.Write");
    EXPECT_EQ(std::count(first_write, firmware.calls.end(), "DisconnectController"), 0);
    EXPECT_EQ(firmware.count("Pci.Write"), 2);
    EXPECT_EQ(firmware.console, "");
}

TEST(Pci, FailuresAreReportedOrPassedOver) {
    const std::string not_located = error("Failed to locate PCI I/O handles'");
    const struct {
        failure call;
        std::string console;
        bool second_is_stopped;
    } cases[] = {
        {{"LocateHandle"}, not_located, false},
        {{"LocateHandle", 1, status::success}, "", false},
        {{"AllocatePool"}, error("Failed to allocate memory for 'pci_handle'"), false},
        {{"LocateHandle", 2}, not_located, false},
        {{"HandleProtocol", 3}, "", true},
        {{"Pci.Read", 2}, "", true},
        {{"Pci.Write"}, error("Failed to disable PCI busmastering"), true},
    };
    for (const auto& c : cases) {
        checked_firmware firmware;
        const fake_pci_device& first = firmware.add_pci_device(0, 0x0604);
        const fake_pci_device& second = firmware.add_pci_device(0, 0x0604);
        c.call.plan(firmware);
        disable_pci_bus_mastering();
        EXPECT_EQ(firmware.console, c.console);
        EXPECT_EQ(first.command, 0x107) << c.call;
        EXPECT_EQ(second.command, c.second_is_stopped ? 0x103 : 0x107) << c.call;
        EXPECT_THAT(firmware.blocks, IsEmpty());
    }
}

} // namespace

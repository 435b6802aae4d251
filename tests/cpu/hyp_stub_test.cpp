/*
 * Runs the HYP stub's routines on a machine that plays hypervisor calls. The stub has to be
 * installed in HYP mode before a request from supervisor mode can reach it through HVBAR, so the
 * tests of requests begin with install_and_leave_hyp_mode. They then check the trace, the
 * resulting mode and the registers that must survive.
 */
#include "tests/cpu/machine.h"

namespace {

struct HypStub : testing::Test {
    const linked_image image = image_with_kernel();
    machine cpu{image, 0x80000000};

    // r14 is left out because call overwrites it. The same number given twice excludes one
    // register.
    [[nodiscard]] std::map<int, uint32_t> registers_except(int first, int second) const {
        std::map<int, uint32_t> values;
        for (int number = 0; number < 14; number++) {
            if (number != first && number != second)
                values[number] = cpu.reg(number);
        }
        return values;
    }

    // The mode is changed by hand, without an exception return, and the trace is emptied so that
    // it starts with the request under test.
    void install_and_leave_hyp_mode() {
        cpu.cpsr = hyp_mode;
        ASSERT_TRUE(cpu.call("set_up_hyp_stub"));
        cpu.cpsr = supervisor_mode;
        cpu.trace = "";
    }
};

TEST_F(HypStub, SetUpNeutralisesTheHypervisor) {
    // HDCR keeps only its low five bits. SCTLR goes from 0xffffffdf to 0xffe7fe7f: bit 5 is set,
    // and bits 7, 8, 19 and 20 are cleared.
    const std::string common = "HVBAR=" + hex(cpu.at("hyp_stub_table")) +
                               " HCR=0x0 HCPTR=0x0 HSTR=0x0 HSCTLR=0x0 HDCR=0x1f SCTLR=0xffe7fe7f"
                               " VPIDR=0x414fc0f0 VMPIDR=0x80000102";
    const struct {
        uint32_t id_pfr1, hsre_refused;
        std::string more;
    } cases[] = {
        {0x0fffffff, 0, ""},
        {0x10000000, 0, " ICC_HSRE=0xf isb ICH_HCR=0x0"},
        {0x10000000, 1, " ICC_HSRE=0xf isb"},
    };
    for (const auto& c : cases) {
        cpu.cp15 = {{"MIDR", cortex_a15},  {"MPIDR", 0x80000102},  {"HDCR", 0xffffffff},
                    {"SCTLR", 0xffffffdf}, {"ID_PFR1", c.id_pfr1}, {"ICC_HSRE", 6}};
        // If bit 0 is refused, the written 0xf reads back as 0xe, and ICH_HCR must then be left
        // alone.
        cpu.bits_that_stay_clear["ICC_HSRE"] = c.hsre_refused;
        cpu.cpsr = hyp_mode;
        cpu.trace = "";
        const auto before = registers_except(4, 7);
        EXPECT_TRUE(cpu.call("set_up_hyp_stub"));
        EXPECT_EQ(cpu.trace, common + c.more);
        EXPECT_EQ(registers_except(4, 7), before);
    }
}

TEST_F(HypStub, SetUpDoesNothingInOtherModes) {
    const auto before = registers_except(4, 4);
    for (const uint32_t mode : {user_mode, supervisor_mode}) {
        cpu.cpsr = mode;
        EXPECT_TRUE(cpu.call("set_up_hyp_stub"));
    }
    EXPECT_EQ(cpu.trace, "");
    EXPECT_EQ(registers_except(4, 4), before);
}

TEST_F(HypStub, MovesItsVectors) {
    install_and_leave_hyp_mode();
    const auto before = registers_except(0, 1);
    cpu.set_reg(0, 0x12345600);
    EXPECT_TRUE(cpu.call("request_hyp_vectors"));
    EXPECT_EQ(cpu.trace, "hvc HVBAR=0x12345600");
    EXPECT_EQ(cpu.reg(0), 0);
    EXPECT_EQ(cpu.cpsr, supervisor_mode);
    EXPECT_EQ(registers_except(0, 1), before);
}

TEST_F(HypStub, JumpsInHypModeToArmOrThumbCode) {
    install_and_leave_hyp_mode();
    cpu.write(0x1000, words({stop_instruction, 0x46c04778, stop_instruction})); // Thumb: bx pc; nop
    // Bit 0 of 0x1005 selects Thumb code at 0x1004. There bx pc reads pc as 0x1008, which is even,
    // so it returns to ARM code at the second stop.
    for (const auto& [target, stop] : {std::pair(0x1000, 0x1000), std::pair(0x1005, 0x1008)}) {
        // The jump leaves the machine in HYP mode, so the second round has to go back first.
        cpu.cpsr = supervisor_mode;
        cpu.set_reg(0, target);
        EXPECT_TRUE(cpu.call("request_hyp_jump"));
        EXPECT_EQ(cpu.pc, stop);
        EXPECT_EQ(cpu.cpsr & 0x1f, hyp_mode);
    }
}

TEST_F(HypStub, RefusesOtherCalls) {
    constexpr uint32_t hvc = 0xe1400070;
    install_and_leave_hyp_mode();
    cpu.write(0x1000, words({hvc, stop_instruction}));
    cpu.set_reg(0, 2);
    const auto before = registers_except(0, 0);
    EXPECT_TRUE(cpu.run(0x1000));
    EXPECT_EQ(cpu.reg(0), 0x0badca11);
    EXPECT_EQ(cpu.trace, "hvc");
    EXPECT_EQ(registers_except(0, 0), before);

    // A call from HYP mode enters the table at offset 8 instead of 0x14, and the branch to itself
    // there makes run return false.
    cpu.cpsr = hyp_mode;
    EXPECT_FALSE(cpu.run(0x1000)) << "a call from HYP mode stops in the table";
    EXPECT_EQ(cpu.pc, cpu.at("hyp_stub_table") + 8);
}

} // namespace

#include "tests/guest/probe.h"

#include "include/address.h"

#include <libfdt.h>

namespace {

constexpr uint32_t mmu_bit = 1 << 0;
constexpr uint32_t data_cache_bit = 1 << 2;
constexpr uint32_t irq_and_fiq_masks = 0xc0;

bool hand_off_is_right = true;

const char* describe_r2(uint32_t address) {
    constexpr uint32_t first_tag = 0x54410001;
    if (address == 0)
        return "nothing";
    if (fdt_check_header(pointer_at(address)) == 0)
        return "a device tree";
    return pointer_at<uint32_t>(address)[1] == first_tag ? "a tag list" : "something unknown";
}

void show_processor(const entry_state& state) {
    show("processor", state.midr);
    show("mode", state.mode() == hyp_mode          ? "HYP"
                 : state.mode() == supervisor_mode ? "supervisor"
                                                   : "other");
    show("cpsr", state.cpsr);
    show("sctlr", state.sctlr);
    if (state.mode() == hyp_mode)
        show("hsctlr", state.hsctlr);
    const uint32_t control = state.sctlr | state.hsctlr;
    show("MMU", control & mmu_bit ? "on" : "off");
    show("data cache", control & data_cache_bit ? "on" : "off");
    show("IRQ and FIQ", (state.cpsr & irq_and_fiq_masks) == irq_and_fiq_masks ? "masked" : "open");
    if (state.ticks != 0)
        show("timer ticks", state.ticks);

    require(state.mode() == hyp_mode || state.mode() == supervisor_mode, "the mode");
    require((control & (mmu_bit | data_cache_bit)) == 0, "the MMU or the data cache is on");
}

} // namespace

void require(bool holds, const char* what) {
    if (!holds) {
        show("WRONG", what);
        hand_off_is_right = false;
    }
}

extern "C" void probe_main(const entry_state& state) {
    put("\nThe probe kernel runs.\n");
    show("entered at", state.address);
    put_name("own bytes");
    put_decimal(state.size);
    put(state.checksum_difference == 0 ? ", intact\n" : ", damaged\n");
    show("r0", state.r0);
    show("r1", state.r1);
    show("r2", state.r2);
    show("r2 points to", describe_r2(state.r2));
    require(state.address % 0x200000 == 0x8000, "the kernel's address");
    require(state.checksum_difference == 0, "the kernel's bytes");
    require(state.r0 == 0, "r0");
    show_processor(state);

    if (state.r2 != 0 && fdt_check_header(pointer_at(state.r2)) == 0)
        probe_uefi(state, pointer_at(state.r2));

    show("hand-off", hand_off_is_right ? "right" : "wrong");
    exit_qemu(hand_off_is_right);
}

// The probe kernel prints what it was handed as "name: value" lines, for people and for tests.
#pragma once

#include "tests/guest/report.h"

// As probe_entry.S pushes it.
struct entry_state {
    uint32_t r0, r1, r2, cpsr;
    uint32_t ticks, ticks_high; // the generic timer at entry; 0 where there is none
    uint32_t midr, sctlr, hsctlr;
    uint32_t address, size;
    uint32_t checksum_difference;

    [[nodiscard]] uint32_t mode() const { return cpsr & 0x1f; }
};

constexpr uint32_t supervisor_mode = 0x13;
constexpr uint32_t hyp_mode = 0x1a;

// Unless `holds`, says what is wrong and makes the probe exit with a failure.
void require(bool holds, const char* what);

// Shows and checks what an EFI stub leaves in the tree, if anything.
void probe_uefi(const entry_state& state, const void* tree);

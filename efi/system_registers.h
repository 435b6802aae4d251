// The stub's only direct contact with the processor. The host's tests link their own versions.
#pragma once

#include <cstdint>

extern "C" {
uint32_t read_cpsr();
uint32_t read_sctlr();
uint32_t read_hsctlr(); // only in HYP mode
uint32_t read_id_mmfr0();
}

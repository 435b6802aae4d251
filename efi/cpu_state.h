#pragma once

#include "efi/firmware.h"
#include "efi/kernel_tables.h"

// The installed record; null until check_processor_state has succeeded.
extern cpu_entry_state_record* cpu_entry_state;

// Reports the mode and the MMU's state, records them for the kernel, and refuses a processor
// without the Large Physical Address Extension.
status check_processor_state();

// Completes the record. Calls no firmware, so it works after boot services have ended.
void record_exit_cpu_state();

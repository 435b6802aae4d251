#pragma once

#include "efi/firmware.h"

enum class measured_event : int32_t {
    initrd = 0,
    load_options = 1,
};

// Has the TPM, or else a confidential-computing host, measure the memory into PCR 9 and log what
// it was. With neither, answers "unsupported" silently; any other failure prints a warning.
status measure_and_log_data(uint32_t address, uint32_t size, measured_event event);

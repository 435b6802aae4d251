#pragma once

#include "efi/firmware.h"

// The pages into which the start-up code will unpack the kernel.
struct kernel_window {
    uint32_t kernel_destination;
    uint32_t reserve_addr;
    uint32_t reserve_size;
};

// Reserves the window as low in memory as it can. A failure leaves nothing allocated.
status reserve_kernel_window(kernel_window& window);

#include "efi/kernel_window.h"

#include "efi/console.h"
#include "efi/memory.h"
#include "include/address.h"
#include "include/layout.h"

status reserve_kernel_window(kernel_window& window) {
    // Enough to hold an aligned window wherever it starts. The excess is given back.
    constexpr uint32_t allocation_size = KERNEL_WINDOW_SIZE + RAM_START_ALIGNMENT;
    uint32_t start = 0;
    if (const status result = allocate_lowest_fit(allocation_size, uefi::page_size, start, 0);
        failed(result)) {
        print_message(LEVEL_ERROR "ERROR: Unable to allocate memory for uncompressed kernel.\n");
        return result;
    }

    // The first pages above the base are not part of the window, so the firmware may keep them.
    uint32_t kernel_base = align_down(start, RAM_START_ALIGNMENT);
    if (start - kernel_base > KERNEL_WINDOW_OFFSET) {
        kernel_base += RAM_START_ALIGNMENT;
        print_message(LEVEL_INFO "Free memory starts at 0x%lx, setting kernel_base to 0x%lx\n",
                      start, kernel_base);
    }

    const uint32_t reserve_addr = kernel_base + KERNEL_WINDOW_OFFSET;
    const uint32_t reserve_end = reserve_addr + KERNEL_WINDOW_SIZE;
    free_pages_of_size(reserve_addr - start, start);
    free_pages_of_size(start + allocation_size - reserve_end, reserve_end);

    window = {kernel_base + KERNEL_OFFSET, reserve_addr, KERNEL_WINDOW_SIZE};
    print_message(LEVEL_DEBUG "DEBUG: image addr == 0x%lx, reserve_addr == 0x%lx\n",
                  window.kernel_destination, reserve_addr);
    return status::success;
}

#include "startup/decompress.h"

#include "include/address.h"
#include "startup/pointer_table.h"

void decompress_payload(uint32_t kernel_destination, uint32_t heap_start, uint32_t heap_end,
                        uint32_t machine_number) {
    *pointer_table.kernel_destination = kernel_destination;
    *pointer_table.heap_start = heap_start;
    *pointer_table.heap_end = heap_end;
    *pointer_table.machine_number = machine_number;

    output_text("Uncompressing Selko...");
    const uint32_t length = pointer_table.payload_end - pointer_table.payload_start;
    if (decompress_xz_buffer(pointer_table.payload_start, length, pointer_at(kernel_destination),
                             pointer_table.halt) != 0)
        halt_with_message("decompressor returned an error");
    output_text(" done, booting the kernel.\n");
}

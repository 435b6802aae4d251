#pragma once

#include "startup/halt.h"

#include <cstdint>

extern "C" {

// Unpacks the image's payload to the kernel destination, or halts.
void decompress_payload(uint32_t kernel_destination, uint32_t heap_start, uint32_t heap_end,
                        uint32_t machine_number);

// Decodes one XZ stream. The input's last four bytes are the size word: exactly that many bytes
// must come out, and no more are ever written. Returns 0, or -1 after one call of `error`.
int decompress_xz_buffer(const uint8_t* input, uint32_t length, uint8_t* output,
                         error_routine error);
}

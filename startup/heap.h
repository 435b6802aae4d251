// The pre-boot heap: blocks are handed out upwards, and all become free when the last is freed.
// The XZ decoder, which is C, includes this too.
#pragma once

#include <stdint.h> // NOLINT(modernize-deprecated-headers)

#ifdef __cplusplus
extern "C" {
#endif

// Returns an 8-aligned block, or null.
void* heap_alloc(int32_t size);
void heap_free(void* block);

#ifdef __cplusplus
}
#endif

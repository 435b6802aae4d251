// Included ahead of XZ Embedded's sources, to fit the unmodified library into the image.
#pragma once

#include "startup/heap.h"

#include <stdlib.h>

// One call, with the output as the dictionary; ARM is the only branch filter.
#define XZ_DEC_SINGLE
#define XZ_DEC_ARM
#define NOINLINE

#define malloc heap_alloc
#define free heap_free

// The decoder's inner loop, lzma_main, stores bytes. For all the compiler knows, each store changes
// the decoder's own state, which it therefore reloads again and again. Declaring that state
// `restrict` takes a tenth off the boot. It is true because the output lies outside the heap, and
// because the one alias, the input pointer into temp.buf, is only read: check both on an upgrade.
// The macro tells the definition, lzma_main(struct xz_dec_lzma2 *s), from the calls, lzma_main(s),
// by their first word.
#define lzma_main(argument) FIRST_OF(LZMA_MAIN_##argument, )
#define LZMA_MAIN_struct restricted_lzma_main(struct xz_dec_lzma2* restrict s),
#define LZMA_MAIN_s restricted_lzma_main(s)
#define FIRST_OF(...) FIRST_OF_EXPANDED(__VA_ARGS__)
#define FIRST_OF_EXPANDED(first, ...) first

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

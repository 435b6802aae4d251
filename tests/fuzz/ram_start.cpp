// The input is the boot loader's device tree.
#include "startup/ram_start.h"

#include "tests/fuzz/fuzz.h"

#include <libfdt.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < sizeof(fdt_header))
        return 0;
    // Only the tree says how long it is, so that much has to be true.
    bytes tree = bytes_at(data, size);
    fdt_set_totalsize(tree.data(), size);

    constexpr uint32_t candidate = 0x80000000;
    require(choose_ram_start(candidate, tree.data()) % (2 * MiB) == 0, "an aligned start");
    return 0;
}

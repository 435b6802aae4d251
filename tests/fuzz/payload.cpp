// The input is the payload: an XZ stream and its size word.
#include "startup/pointer_table.h"
#include "tests/fuzz/fuzz.h"
#include "tests/host/fake/decompression.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const unpacked outcome = unpack(bytes_at(data, size));
    require(outcome.messages.size() == (outcome.result == 0 ? 0 : 1), "one message per failure");
    require(outcome.result == 0 || outcome.messages[0] != "Bug in the XZ decompressor", "no bug");
    require(*pointer_table.live_blocks == 0, "the heap is given back");
    return 0;
}

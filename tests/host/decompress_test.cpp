/*
 * Checks the decompressor of the start-up code and the small heap under it. The heap only moves a
 * cursor forward and counts live blocks; when the count returns to zero, all memory is available
 * again. The decoder allocates from it, so the tests of intact streams also require the count to
 * be zero afterwards. A failure has to return -1 and be reported exactly once through the error
 * routine, and damaged input must never pass as a kernel.
 */
#include "include/address.h"
#include "startup/decompress.h"
#include "startup/heap.h"
#include "startup/pointer_table.h"
#include "tests/host/fake/decompression.h"
#include "tests/support/support.h"

#include <random>

namespace {

constexpr char corrupt[] = "XZ-compressed data is corrupt";

TEST(Heap, AlignsBlocksAndFreesThemAllAtOnce) {
    const uint32_t start = reset_heap(256, 4);
    EXPECT_EQ(heap_alloc(-1), nullptr);
    // The first block is moved up to an aligned address. It ends at start + 13, which is rounded
    // up to start + 20 for the next one.
    EXPECT_EQ(address_of(heap_alloc(9)), start + 4);
    EXPECT_EQ(address_of(heap_alloc(0)), start + 20);
    // The pointer is ignored and only the count drops. Two blocks were live, the empty one
    // included, so one remains and the cursor stays. The refused request above was not counted.
    heap_free(nullptr);
    EXPECT_EQ(address_of(heap_alloc(1)), start + 20);
    heap_free(nullptr);
    heap_free(nullptr);
    // Two frees for two live blocks bring the count to zero, which sends the cursor back to the
    // start.
    EXPECT_EQ(address_of(heap_alloc(1)), start + 4);
}

TEST(Heap, BlocksEndBelowTheEndIfThereIsOne) {
    reset_heap(64);
    EXPECT_NE(heap_alloc(63), nullptr);

    const uint32_t start = reset_heap(64);
    // A block may not reach the end itself: 63 of 64 bytes are granted, 64 are not. The refused
    // request has moved the cursor all the same, but is not counted as live.
    EXPECT_EQ(heap_alloc(64), nullptr);
    EXPECT_EQ(*pointer_table.heap_cursor, start + 64);
    EXPECT_EQ(*pointer_table.live_blocks, 0);

    *pointer_table.heap_end = 0;
    // An end of zero means no limit. The block is never touched, so its size does no harm.
    EXPECT_NE(heap_alloc(INT32_MAX), nullptr);
}

TEST(XzWrapper, DecodesEachSupportedKindOfStream) {
    bytes noise(70001); // does not compress, so it is stored
    // The generator has its default seed, so the noise is the same in each run.
    std::generate(noise.begin(), noise.end(), std::minstd_rand());
    // Covers stored and compressed data, a single byte, a stream without a checksum, and one
    // without the ARM filter whose 5000 bytes are spread over five blocks.
    const std::pair<bytes, std::string> cases[] = {
        {sample_code(100003), "--check=crc32 --arm --lzma2"},
        {sample_code(1), "--check=crc32 --arm --lzma2"},
        {noise, "--check=crc32 --arm --lzma2"},
        {sample_code(5000), "--check=none --arm --lzma2"},
        {sample_code(5000), "--check=crc32 --block-size=1001"},
    };
    for (const auto& [kernel, options] : cases) {
        const unpacked result = unpack(make_payload(kernel, options));
        EXPECT_THAT(result.messages, IsEmpty()) << options;
        EXPECT_EQ(result.output, kernel);
        EXPECT_EQ(*pointer_table.live_blocks, 0);
    }
}

TEST(XzWrapper, ReportsEachFailureOnce) {
    const bytes kernel = sample_code(1000), good = make_payload(kernel);
    // Drops the last four bytes, which hold the kernel's size in little-endian order. Below, a
    // size one too small or one too large is appended instead, and both must be rejected although
    // the stream is intact.
    const bytes stream = slice(good, 0, good.size() - 4);
    const std::pair<unpacked, std::string> cases[] = {
        {unpack(good, 1000), "XZ decompressor ran out of memory"},
        {unpack(good, 20000), "XZ decompressor ran out of memory"},
        {unpack(kernel), "Input is not in the XZ format (wrong magic bytes)"},
        {unpack(make_payload(kernel, "--check=sha256")),
         "Input was encoded with settings that are not supported by this XZ decoder"},
        {unpack(stream + le(999)), corrupt},
        {unpack(stream + le(1001)), corrupt},
        {unpack({}), corrupt},
    };
    for (const auto& [result, message] : cases) {
        EXPECT_EQ(result.result, -1);
        EXPECT_THAT(result.messages, ElementsAre(message));
    }
    // Called directly, as unpack() always supplies an input. A null input has to be reported as
    // corrupt too.
    const error_routine expect_corrupt = [](const char* text) { EXPECT_STREQ(text, corrupt); };
    EXPECT_EQ(decompress_xz_buffer(nullptr, 100, nullptr, expect_corrupt), -1);
}

// The sanitizer watches the ends of the input and of the kernel's room.
TEST(XzWrapper, DamageNeverGivesAWrongKernel) {
    const bytes kernel = sample_code(2000), good = make_payload(kernel);
    // Flips every single bit of the payload in turn, the trailing size included. Each time the
    // kernel must come out right or exactly one message appear.
    for (size_t bit = 0; bit < good.size() * 8; bit++) {
        bytes payload = good;
        payload[bit / 8] ^= 1 << bit % 8;
        const unpacked result = unpack(payload);
        // The format ignores a few bits.
        ASSERT_TRUE(result.result == 0 ? result.output == kernel : result.messages.size() == 1)
            << "bit " << bit;
    }
    // Starts at 12, the length of the XZ stream header, and stops before the full stream. Every
    // shorter piece must fail, even with the right size appended, so the size alone cannot make a
    // cut stream pass.
    for (size_t size = 12; size < good.size() - 4; size++) {
        ASSERT_THAT(unpack(slice(good, 0, size)).messages, ElementsAre(corrupt)) << size;
        ASSERT_THAT(unpack(slice(good, 0, size) + le(kernel.size())).messages, ElementsAre(corrupt))
            << size;
    }
}

} // namespace

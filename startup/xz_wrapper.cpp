#include "include/byte_order.h"
#include "include/layout.h"
#include "startup/decompress.h"

#include <xz.h>

namespace {

constexpr uint32_t size_word_length = 4;

xz_ret decode(const uint8_t* input, uint32_t length, uint8_t* output) {
    if (input == nullptr || length < size_word_length)
        return XZ_DATA_ERROR;

    // Room was made for the size word's count of bytes, unless it is beyond any kernel's.
    const uint32_t size = read_le32(input + length - size_word_length);
    const uint32_t room = size <= KERNEL_SIZE_LIMIT ? size : 0;

    xz_crc32_init();
    xz_dec* decoder = xz_dec_init(XZ_SINGLE, 0);
    if (decoder == nullptr)
        return XZ_MEM_ERROR;
    xz_buf buffers = {
        .in = input, .in_pos = 0, .in_size = length, .out = output, .out_pos = 0, .out_size = room};
    const xz_ret outcome = xz_dec_run(decoder, &buffers);
    xz_dec_end(decoder);

    // No check covers the size word, so the stream has to confirm it.
    return outcome == XZ_STREAM_END && buffers.out_pos != size ? XZ_DATA_ERROR : outcome;
}

const char* message_for(xz_ret failure) {
    switch (failure) {
    case XZ_MEM_ERROR:
        return "XZ decompressor ran out of memory";
    case XZ_FORMAT_ERROR:
        return "Input is not in the XZ format (wrong magic bytes)";
    case XZ_OPTIONS_ERROR:
        return "Input was encoded with settings that are not supported by this XZ decoder";
    case XZ_DATA_ERROR:
    case XZ_BUF_ERROR:
        return "XZ-compressed data is corrupt";
    default:
        return "Bug in the XZ decompressor";
    }
}

} // namespace

int decompress_xz_buffer(const uint8_t* input, uint32_t length, uint8_t* output,
                         error_routine error) {
    const xz_ret outcome = decode(input, length, output);
    if (outcome == XZ_STREAM_END)
        return 0;
    error(message_for(outcome));
    return -1;
}

// The input is the raw load options: conversion, options, file paths and the formatter.
#include "efi/command_line.h"
#include "efi/console.h"
#include "efi/option_files.h"
#include "efi/options.h"
#include "efi/text.h"
#include "tests/fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fake_firmware firmware;
    firmware.image.load_options = reinterpret_cast<char16_t*>(firmware.place(bytes_at(data, size)));
    firmware.image.load_options_size = size;
    *firmware.files = {{u"a", {bytes(3000)}}, {u"b\\c", {}}};
    firmware.add_second_volume().files = *firmware.files;

    int32_t line_size = 0;
    char* line = load_options_to_utf8(firmware.image, line_size);
    require(line_size <= 1024 && static_cast<int32_t>(strlen(line)) < line_size, "the line's size");
    require(!failed(parse_boot_options(line)), "any line parses");
    print_message("%s", line);
    std::vector<int32_t> ints(4);
    parse_int_list(line, 4, ints.data());
    parse_size_with_suffix(line, nullptr);

    for (const char16_t* option : {u"dtb=", u"initrd="}) {
        uint32_t address = 0, total = 0;
        const size_t before = firmware.blocks.size();
        const status result =
            load_option_files(firmware.image, option, UINT32_MAX, UINT32_MAX, &address, &total);
        require(firmware.blocks.size() == before + !failed(result), "one block, or none");
    }
    require_no_violations(firmware);
    return 0;
}

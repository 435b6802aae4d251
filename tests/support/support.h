// What tests of every level share. Each test runs in an empty folder of its own, which is kept
// only if it fails, so plain file names will do.
#pragma once

#include "tests/support/bytes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

bytes read_file(const std::string& path);
std::string read_text(const std::string& path);
void write_file(const std::string& path, const bytes& content);

// In a command, $SOURCE is the project's root and $CODE the ARM build.
struct command_result {
    int status;
    std::string output; // with the errors
};
command_result try_command(const std::string& command);
// Returns the output, and throws if the command fails.
std::string run_command(const std::string& command);

// A file of the ARM build.
bytes read_built(const std::string& name);

// Takes the source of the root node's contents, and any lines that go before the root.
bytes compile_tree(const std::string& root, const std::string& preamble = "");

// Something between machine code and noise: it compresses, and the branch filter has work to do.
bytes sample_code(size_t size);

// The XZ stream and the size word.
bytes make_payload(const bytes& kernel,
                   const std::string& xz_options = "--check=crc32 --arm --lzma2");

struct linked_image {
    bytes file;
    std::map<std::string, uint32_t> symbols;

    uint32_t operator[](const std::string& name) const { return symbols.at(name); }
};
// Takes any bytes as the payload.
linked_image link_image(const bytes& payload);

// The image as `make image` makes it.
bytes pack_image(const bytes& kernel, const std::string& bss_size = "0");

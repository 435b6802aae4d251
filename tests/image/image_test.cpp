// The file as outside loaders see it. Every number here is written out, not taken from the product.
#include "tests/support/support.h"

#include <filesystem>

namespace {

// Copies the values as the host stores them, so the host must be little-endian: 0x10b becomes 0b
// 01.
bytes halves(std::initializer_list<uint16_t> values) {
    return bytes_at(values.begin(), values.size() * 2);
}

// Where the pieces lie, found from the headers alone.
struct ImageFile : testing::Test {
    // The length is not a multiple of four, so a size rounded to whole words would not match.
    const bytes kernel = sample_code(50001);
    const bytes file = pack_image(kernel, "0x5b9d8");
    // Members are initialised in the order they are declared, and the offsets below build on the
    // ones above; keep that order.
    const uint32_t end = file.size();
    const uint32_t data = end - 512;
    const uint32_t size_table = word_at(file, 0x38);
    // Skips the table's length word and its tag.
    const uint32_t size_word = word_at(file, size_table + 8);
    // The third entry of the pointer table that opens the data.
    const uint32_t payload = word_at(file, data + 2 * 4);
};

TEST_F(ImageFile, BootHeaderAndSizeTable) {
    // The low half of mz spells "MZ" for PE loaders, yet the word is also an ARM instruction, eor
    // r5, r5, #0x4d000. Running it twice leaves r5 as it was.
    constexpr uint32_t mz = 0xe2255a4d, nop = 0xe1a00000;
    // The branch at 0x20 lands on 0x20 + 8 + 0x3f6 * 4 = 0x1000, where .text begins. The last
    // word, at 0x3c, gives the offset of the PE header.
    EXPECT_EQ(slice(file, 0, 64),
              words({mz, mz, nop, nop, nop, nop, nop, nop, 0xea0003f6, 0x016f2818, 0, end,
                     0x04030201, 0x45454545, size_table, 0x40}));
    // The leading 6 counts the words after it, tag included, which makes 28 bytes. The fixture's
    // BSS size must come back unchanged as the fourth word.
    EXPECT_EQ(slice(file, size_table, 28),
              le(6) + text_bytes("DRUV") + words({size_word, 0x5b9d8, 0x8000, 0x10000, 0}));
}

TEST_F(ImageFile, PeHeadersCoverTheHeap) {
    const uint32_t text_size = data - 0x1000;
    // The sum is 0x11618, rounded up to a multiple of 512: 0x11800. Just the first 512 bytes are
    // in the file; the loader supplies the rest as zeros.
    const uint32_t data_size = (512 + 0x418 + 0x1000 + 0x10000 + 511) / 512 * 512;
    const uint32_t entry = word_at(file, 0x68);
    EXPECT_EQ(data % 0x1000, 0);
    EXPECT_TRUE(entry > 0x1000 && entry < size_table && entry % 4 == 0) << entry;

    // 0x90 is the size of the optional header: 96 fixed bytes and six directory entries of 8
    // bytes.
    const bytes coff = halves({0x1c2, 2}) + bytes(12) + halves({0x90, 0x306});
    // Sections align to 0x1000 in memory and 0x200 in the file. The image size, data + data_size,
    // takes in the zeroed memory past the file's end, and subsystem 10 is an EFI application.
    const bytes optional = halves({0x10b, 2 | 20 << 8}) +
                           words({text_size, data_size, 0, entry, 0x1000, data, 0, 0x1000, 0x200}) +
                           halves({0, 0, 3, 0, 0, 0}) + words({0, data + data_size, 0x1000, 0}) +
                           halves({10, 0}) + words({0, 0, 0, 0, 0, 6}) + bytes(48);
    // Both sections have equal file offsets and addresses, so offsets read from the file also
    // serve as addresses. The flags make .text readable and executable, .data readable and
    // writable.
    const bytes sections = text_bytes(".text") + bytes(3) +
                           words({text_size, 0x1000, text_size, 0x1000, 0, 0, 0, 0x60000020}) +
                           text_bytes(".data") + bytes(3) +
                           words({data_size, data, 0x200, data, 0, 0, 0, 0xc0000040});
    EXPECT_EQ(slice(file, 0x40, 0xf8), text_bytes("PE") + bytes(2) + coff + optional + sections);
    // Two ARM nops, then zeros up to .text at 0x1000.
    EXPECT_EQ(slice(file, 0x138, 0xec8), words({0xe320f000, 0xe320f000}) + bytes(0xec0));
}

TEST_F(ImageFile, PayloadIsOneStreamAndItsSize) {
    EXPECT_EQ(payload % 4, 0);
    EXPECT_LE(payload, 58548);
    EXPECT_EQ(slice(file, payload, 8), (bytes{0xfd, '7', 'z', 'X', 'Z', 0, 0, 1})) << "CRC32";
    // The block header follows the 12-byte stream header. Its filter IDs are 0x07 for ARM and 0x21
    // for LZMA2, and the dictionary code 0x1e means 2 << 26 bytes.
    EXPECT_EQ(slice(file, payload + 12, 8), (bytes{2, 1, 0x07, 0, 0x21, 1, 0x1e, 0}))
        << "ARM filter, LZMA2 with 128 MiB, no size fields";
    // "YZ" ends an XZ stream, so finding it right before the size word proves that nothing lies
    // between the two.
    EXPECT_EQ(slice(file, size_word - 2, 6), text_bytes("YZ") + le(kernel.size()));
    EXPECT_EQ(slice(file, size_word + 4, data - size_word - 4), bytes(data - size_word - 4));
    // The zeros merely pad to the next 0x1000 boundary, so a full page of them would be waste.
    EXPECT_LT(data - size_word - 4, 0x1000);

    write_file("stream.xz", slice(file, payload, size_word - payload));
    // The two columns are the counts of streams and blocks.
    EXPECT_THAT(run_command("xz --robot --list stream.xz"), HasSubstr("file\t1\t1\t"));
    run_command("xz --decompress stream.xz");
    EXPECT_EQ(read_file("stream"), kernel);
}

TEST_F(ImageFile, PointerTableOpensTheData) {
    // The packed file has no symbols, so the address comes from another link with a tiny payload.
    // This holds as long as the payload's size does not move the code.
    const uint32_t halt = link_image(bytes(4))["halt_with_message"];
    EXPECT_EQ(slice(file, data, 40), words({size_word + 4, end + 0x414, payload, end + 0x410,
                                            end + 0x10, end, halt, end + 8, end + 12, end + 4}));
}

// Clearing MAKEFLAGS keeps the options of an outer make from leaking in. The shell expands $PWD
// before make changes folder, so paths in the arguments point into the scratch folder.
command_result make_image(const std::string& arguments) {
    return try_command(R"(MAKEFLAGS= make --no-print-directory -C "$SOURCE" image )" + arguments);
}

TEST(MakeImage, DependsOnItsInputsAndNothingElse) {
    write_file("a $b'c", sample_code(3000));
    write_file("other", sample_code(3001));
    // Every build goes to the same path, so an output wrongly taken as up to date would show as
    // unchanged bytes.
    const auto made = [](const std::string& arguments) {
        const command_result result = make_image(R"(OUT="$PWD/new folder/out" )" + arguments);
        EXPECT_EQ(result.status, 0) << result.output;
        return read_file("new folder/out");
    };
    // The shell drops the backslash, so make receives a bare $b, which plain expansion would take
    // for a variable.
    const std::string kernel = R"(KERNEL="$PWD/a \$b'c")";

    const bytes first = made(kernel + " BSS_SIZE=0x10");
    EXPECT_NE(made(kernel), first);
    EXPECT_NE(made(R"(KERNEL="$PWD/other" BSS_SIZE=0x10)"), first);
    // Read as octal, 016 would be 14 and not 0x10.
    EXPECT_EQ(made(kernel + " BSS_SIZE=016 XZ_OPT=--no-such-option"), first) << "016 is decimal";
}

TEST(MakeImage, RefusesBadInputsInOneLine) {
    run_command("touch empty && mkfifo pipe");
    write_file("kernel", bytes(0x1000));
    // 0x10000000000000000 is 2^64, which would wrap to 0 in 64-bit arithmetic.
    const std::pair<std::string, std::string> cases[] = {
        {"KERNEL=", "no kernel given"},
        {R"(KERNEL="$PWD/absent")", "is missing"},
        {R"(KERNEL="$PWD")", "not a readable file"},
        {R"(KERNEL="$PWD/empty")", "is empty"},
        {R"(OUT="$PWD/kernel")", "would overwrite the kernel"},
        {R"(OUT="$PWD/pipe")", "not a plain file"},
        {R"(OUT="$PWD/out/")", "not a plain file"},
        {"BSS_SIZE=0x1ffa001", "too large"},
        {"BSS_SIZE=0x10000000000000000", "too large"},
        {"BSS_SIZE=-1", "not a decimal or 0x number"},
        {"BSS_SIZE=4k", "not a decimal or 0x number"},
        {"BSS_SIZE=0x", "not a decimal or 0x number"},
    };
    // These come first on the command line, and a later assignment to the same variable wins in
    // make.
    const std::string good = R"(KERNEL="$PWD/kernel" OUT="$PWD/out" )";
    for (const auto& [arguments, reason] : cases) {
        const command_result result = make_image(good + arguments);
        EXPECT_NE(result.status, 0) << arguments;
        // The pattern must match the whole output, so one extra line fails the case.
        EXPECT_THAT(result.output,
                    testing::MatchesRegex("error: [^\n]*" + reason + "[^\n]*\nmake[^\n]*\n"));
        EXPECT_FALSE(std::filesystem::exists("out"));
    }
    // This must stay last, because it creates the "out" that the loop expects to be absent.
    EXPECT_EQ(make_image(good + "BSS_SIZE=0x1ffa000").status, 0) << "exactly the limit";
}

TEST(Link, RefusesWhatWouldNotRun) {
    // The first row puts an absolute address in a literal pool, hence the relocation named in its
    // message.
    const std::pair<std::string, std::string> cases[] = {
        {".text; ldr r0, =halt_with_message", "stray relocation R_ARM_ABS32"},
        {".text; .word halt_with_message(GOT)", "GOT"},
        {".data; v: .word 1; .text; .word v - .", "a variable that nothing initialises"},
        {R"(.section .stray, "a"; v: .word 1; .text; .word v - .)", "orphan section"},
        {".text; .zero 0x8000", "exceeds its 58,548 bytes"},
        {R"(.section .startup.sequence, "ax"; v: .zero 0x200; .text; b v)",
         "could overwrite the cache routines"},
    };
    write_file("kernel", bytes(100));
    for (const auto& [assembly, reason] : cases) {
        write_file("fault.s", text_bytes(assembly + "\n"));
        // Works on copies, so the shared build stays intact. An assembly error throws here and
        // cannot pass for the refusal under test.
        run_command(R"(cp "$CODE"/*.a "$CODE/image.ld" . && arm-none-eabi-as fault.s -o fault.o &&
                       arm-none-eabi-ar r libstartup.a fault.o)");
        const command_result result = try_command(R"("$SOURCE/image/pack.sh" . kernel 0 out)");
        EXPECT_NE(result.status, 0) << assembly;
        EXPECT_THAT(result.output, HasSubstr(reason));
        EXPECT_FALSE(std::filesystem::exists("out"));
    }
}

} // namespace

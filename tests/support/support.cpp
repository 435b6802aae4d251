/*
 * Gives the tests their files, shell commands, sample inputs and linked images, and the main
 * function that runs them. Helpers pass data to outside tools through fixed file names in the
 * current folder, so a second call overwrites the files of the first. That works because a
 * listener moves into a fresh folder before each test, and main sets the variables that the
 * commands rely on.
 */
#include "tests/support/support.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sys/wait.h>

namespace fs = std::filesystem;

// A missing file throws from file_size, before anything is read.
std::string read_text(const std::string& path) {
    std::string text(fs::file_size(path), '\0');
    std::ifstream(path, std::ios::binary).read(text.data(), std::ssize(text));
    return text;
}

bytes read_file(const std::string& path) {
    return text_bytes(read_text(path));
}

void write_file(const std::string& path, const bytes& content) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), std::ssize(content));
}

command_result try_command(const std::string& command) {
    // The parentheses make the redirections cover a whole chain of commands. Input is empty, so a
    // tool that asks a question cannot hang the run.
    const int status = std::system(("(" + command + ") </dev/null >command.log 2>&1").c_str());
    // -1 stands for a shell that did not exit normally, such as one ended by a signal.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text("command.log")};
}

std::string run_command(const std::string& command) {
    const command_result result = try_command(command);
    if (result.status != 0)
        throw std::runtime_error("failed: " + command + "\n" + result.output);
    return result.output;
}

bytes read_built(const std::string& name) {
    return read_file(SOURCE_DIR "/build/arm/" + name);
}

bytes compile_tree(const std::string& root, const std::string& preamble) {
    write_file("tree.dts", text_bytes("/dts-v1/;" + preamble + "/ {" + root + "};"));
    run_command("dtc -q -O dtb -o tree.dtb tree.dts");
    return read_file("tree.dtb");
}

bytes sample_code(size_t size) {
    std::minstd_rand random;
    // One word more than size / 4 covers a remainder: 50001 bytes need 12501 words, and the
    // surplus is cut off at the return.
    std::vector<uint32_t> code(size / 4 + 1);
    for (size_t i = 0; i < code.size();) {
        const size_t distance = 1 + random() % 100000;
        // Copies up to 16 earlier words, which gives the compressor its matches. The check keeps
        // the source inside what is already written, so the first words are always new.
        if (random() % 2 == 0 && distance < i) {
            for (size_t left = 1 + random() % 16; left > 0 && i < code.size(); left--, i++)
                code[i] = code[i - distance];
        } else {
            // About a quarter of the new words are bl instructions, which the ARM filter rewrites;
            // the others are loads.
            code[i++] = (random() % 4 == 0 ? 0xeb000000 : 0xe5900000) | random() % 0x4000;
        }
    }
    return bytes_at(code.data(), size);
}

bytes make_payload(const bytes& kernel, const std::string& xz_options) {
    write_file("kernel", kernel);
    // A fixed thread count keeps the result independent of the machine's processors.
    run_command("xz -T1 " + xz_options + " <kernel >kernel.xz");
    return read_file("kernel.xz") + le(kernel.size());
}

linked_image link_image(const bytes& payload) {
    write_file("payload.bin", payload);
    // Undefined symbols have no address column and would upset the reading in threes below. Any
    // output of link.sh would land in the listing too.
    std::istringstream listing(run_command(
        R"("$SOURCE/image/link.sh" "$CODE" . 0 && arm-none-eabi-nm --defined-only image.elf)"));
    linked_image image = {read_file("image.bin"), {}};
    for (std::string address, type, name; listing >> address >> type >> name;)
        image.symbols[name] = std::stoul(address, nullptr, 16);
    return image;
}

bytes pack_image(const bytes& kernel, const std::string& bss_size) {
    write_file("kernel", kernel);
    run_command(R"("$SOURCE/image/pack.sh" "$CODE" kernel )" + bss_size + " packed.img");
    return read_file("packed.img");
}

namespace {

struct scratch_folders : testing::EmptyTestEventListener {
    // Parameterised tests have slashes in their names, which would otherwise nest folders.
    // Leftovers of an earlier run are cleared first.
    void OnTestStart(const testing::TestInfo& test) override {
        std::string name = std::string(test.test_suite_name()) + "." + test.name();
        std::replace(name.begin(), name.end(), '/', '.');
        folder = fs::path(SOURCE_DIR "/build/scratch") / name;
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::current_path(folder);
    }

    void OnTestEnd(const testing::TestInfo& test) override {
        // Steps out before the removal, so that the process is not left in a deleted folder.
        fs::current_path(folder.parent_path());
        if (test.result()->Passed())
            fs::remove_all(folder);
    }

    fs::path folder;
};

} // namespace

int main(int argc, char** argv) {
    // Set before any test runs, since the shells started by try_command inherit them.
    setenv("SOURCE", SOURCE_DIR, 1);
    setenv("CODE", SOURCE_DIR "/build/arm", 1);
    testing::InitGoogleMock(&argc, argv);
    // The listener list takes ownership, so nothing here deletes it.
    testing::UnitTest::GetInstance()->listeners().Append(new scratch_folders);
    return RUN_ALL_TESTS();
}

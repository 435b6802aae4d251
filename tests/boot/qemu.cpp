/*
 * Boots a kernel in QEMU and brings its console and RAM back to the tests through files in the
 * working directory. `guest_ram::write` lays out "ram" before a boot, `boot_qemu` shares that file
 * with the guest as its memory and collects "console", and `guest_ram::read` looks into "ram"
 * afterwards. `probe_report` picks the probe's "name: value" lines out of the console text.
 */
#include "tests/boot/qemu.h"

#include <fstream>

bytes probe_kernel(uint32_t size) {
    write_file("filling", sample_code(size));
    run_command(R"("$SOURCE/tests/guest/make-kernel.sh" "$CODE/probe.bin" probe filling )" +
                (size != 0 ? std::to_string(size) : ""));
    return read_file("probe");
}

bytes guest_ram::read(uint32_t address, uint32_t length) const {
    bytes data(length);
    std::ifstream file("ram", std::ios::binary);
    // An address below `base` wraps to an offset far past the end of the file, so it throws as
    // well.
    if (!file.seekg(address - base).read(reinterpret_cast<char*>(data.data()), length))
        throw std::out_of_range(hex(address) + " is not in RAM");
    return data;
}

void guest_ram::write(uint32_t address, const bytes& data) const {
    // Opening for input and output needs an existing file; append mode makes one without emptying
    // it.
    std::ofstream("ram", std::ios::app).flush();
    std::fstream("ram", std::ios::binary | std::ios::in | std::ios::out)
        .seekp(address - base)
        .write(reinterpret_cast<const char*>(data.data()), std::ssize(data));
}

std::vector<std::string> probe_report::all(const std::string& name) const {
    const std::string start = "  " + name + ": ";
    std::vector<std::string> values;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(start))
            values.push_back(line.substr(line.find_first_not_of(' ', start.size())));
    }
    return values;
}

uint32_t probe_report::number(const std::string& name) const {
    return std::stoul((*this)[name], nullptr, 0);
}

probe_report boot_qemu(const guest_ram& ram, const std::string& arguments,
                       const std::string& keyboard) {
    const std::string size = std::to_string(ram.size / MiB) + "M";
    // `truncate` keeps what was laid out and adds zeros. "console" is emptied before `keyboard`
    // starts, which thus can't react to an earlier boot's text.
    const command_result result = try_command(
        "truncate -s " + size + " ram && : >console && (" + keyboard +
        ") | timeout 120 qemu-system-arm -nic none -display none -monitor none -serial stdio"
        " -semihosting -M memory-backend=ram -m " +
        size + " -object memory-backend-file,id=ram,mem-path=ram,share=on,size=" + size + " " +
        arguments + " >console 2>&1");

    probe_report report = {read_text("console")};
    std::erase(report.text, '\r');
    // Exactly one such line must be there, so a guest that started over fails too.
    if (result.status != 0 || report.all("hand-off") != std::vector<std::string>{"right"})
        throw std::runtime_error("the boot failed: " + arguments + "\n" + report.text);
    return report;
}

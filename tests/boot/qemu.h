// Boots in QEMU, with the RAM in a file that can be laid out before and read afterwards.
#pragma once

#include "tests/support/support.h"

constexpr uint32_t full_kernel_size = 25'789'624;

// The probe kernel, filled up to `size` bytes if that is given.
bytes probe_kernel(uint32_t size = 0);

// The file "ram". Any part of it that was not written reads as zeros.
struct guest_ram {
    uint32_t base;
    uint64_t size;

    [[nodiscard]] bytes read(uint32_t address, uint32_t length) const;
    [[nodiscard]] uint32_t word(uint32_t address) const { return word_at(read(address, 4), 0); }
    void write(uint32_t address, const bytes& data) const;
};

// The console of one boot.
struct probe_report {
    std::string text;

    // The values of the probe's lines of that name.
    [[nodiscard]] std::vector<std::string> all(const std::string& name) const;
    std::string operator[](const std::string& name) const { return all(name).at(0); }
    [[nodiscard]] uint32_t number(const std::string& name) const;
};

// Throws unless the probe ran and found its hand-off right. The output of the command `keyboard`
// goes to the serial port, and that command can follow the file "console".
probe_report boot_qemu(const guest_ram& ram, const std::string& arguments,
                       const std::string& keyboard = "true");

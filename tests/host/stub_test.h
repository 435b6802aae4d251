#pragma once

#include "efi/kernel_tables.h"
#include "tests/host/fake/firmware.h"
#include "tests/support/support.h"

// A fake firmware that fails the test if any of its rules was broken by the time it goes.
struct checked_firmware : fake_firmware {
    ~checked_firmware() {
        check_tidy();
        EXPECT_THAT(violations, IsEmpty()) << console;
    }
};

// Messages as the console shows them.
inline std::string info(const std::string& text) {
    return "EFI stub: " + text + "\n";
}

inline std::string error(const std::string& text) {
    return info("ERROR: " + text);
}

inline std::string warning(const std::string& text) {
    return info("WARNING: " + text);
}

// A call to fail, as a row of a table names it.
struct failure {
    std::string service;
    int nth = 1;
    status result = status::device_error;

    void plan(fake_firmware& firmware) const { firmware.fail(service, result, nth); }
};

inline std::ostream& operator<<(std::ostream& out, const failure& f) {
    return out << f.service << " #" << f.nth;
}

inline uefi::memory_descriptor free_region(uint64_t start, uint64_t size, uint64_t attribute = 0) {
    return {memory_type::conventional, start, 0, size / 0x1000, attribute};
}

#include "tests/guest/report.h"

#include "include/address.h"

#include <cstring>

namespace {

constexpr uint32_t sys_write0 = 0x04;
constexpr uint32_t sys_exit = 0x18;

void semihost(uint32_t request, uint32_t argument) {
    asm volatile("mov r0, %0; mov r1, %1; svc 0x123456"
                 :
                 : "r"(request), "r"(argument)
                 : "r0", "r1", "lr", "memory");
}

} // namespace

void put(const char* text) {
    semihost(sys_write0, address_of(text));
}

void put_hex(uint32_t value, int digits) {
    char text[9] = {};
    for (; digits > 0; digits--, value >>= 4)
        text[digits - 1] = "0123456789abcdef"[value & 0xf];
    put(text);
}

void put_decimal(uint32_t value) {
    char text[11] = {};
    char* first = &text[10];
    do {
        *--first = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    put(first);
}

void put_name(const char* name) {
    put("  ");
    put(name);
    put(": ");
    for (size_t column = strlen(name); column < 16; column++)
        put(" ");
}

void show(const char* name, const char* text) {
    put_name(name);
    put(text);
    put("\n");
}

void show(const char* name, uint32_t value) {
    put_name(name);
    put("0x");
    put_hex(value);
    put("\n");
}

void exit_qemu(bool success) {
    constexpr uint32_t application_exit = 0x20026, run_time_error = 0x20023;
    semihost(sys_exit, success ? application_exit : run_time_error);
}

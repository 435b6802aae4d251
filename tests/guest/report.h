// Output through QEMU's semihosting, which works on every board.
#pragma once

#include <cstdint>

void put(const char* text);
void put_hex(uint32_t value, int digits = 8);
void put_decimal(uint32_t value);

// Starts a line.
void put_name(const char* name);
void show(const char* name, const char* text);
void show(const char* name, uint32_t value);

void exit_qemu(bool success);

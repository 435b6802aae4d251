// A small bounded formatter: %d %i %u %o %x %X %p %c %s, with the usual flags, width and
// precision. "l" is 32 bits wide and "ll" 64. %ls and %lc take UTF-16 and give UTF-8, and the
// precision of %ls counts UTF-8 bytes. Any other conversion ends the output.
#pragma once

#include <cstdarg>
#include <cstdint>

// Stores at most `size` bytes, the NUL included. Returns the length of the whole text.
uint32_t format_text_va(char* buffer, uint32_t size, const char* format, va_list arguments);
uint32_t format_text(char* buffer, uint32_t size, const char* format, ...);

// Writes a value below 10000 as the four digits before `end`. Returns `end`.
char* write_four_digits(char* end, uint32_t value);

// Writes the last four digits of any value before `end`, and returns what is left of it.
uint32_t split_last_four_digits(char* end, uint32_t value);

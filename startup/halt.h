// The start-up code's messages, and its only answer to an error.
#pragma once

#include <cstdint>

using error_routine = void (*)(const char* message);

// Gives each byte of the text to output_character.
void output_text(const char* text);

extern "C" {

// The per-character output hook. No console is known this early, so it does nothing.
void output_character(char character);

// Outputs the message and loops forever.
[[noreturn]] void halt_with_message(const char* message);

// The compiler's division routines come here when the divisor is 0.
[[noreturn]] void __aeabi_idiv0(); // NOLINT(bugprone-reserved-identifier)

// For a failed check of a buffer's bounds. The arguments are ignored.
[[noreturn]] void halt_on_buffer_overflow(uint32_t, uint32_t, uint32_t);
}

#include "startup/halt.h"

void output_text(const char* text) {
    while (*text != '\0')
        output_character(*text++);
}

void halt_with_message(const char* message) {
    output_text("\n\n");
    output_text(message);
    output_text("\n\n -- System halted");
    for (;;)
        asm volatile(""); // C++ lets the compiler drop a loop without effects.
}

void __aeabi_idiv0() { // NOLINT(bugprone-reserved-identifier)
    halt_with_message("Attempting division by 0!");
}

void halt_on_buffer_overflow(uint32_t, uint32_t, uint32_t) {
    halt_with_message("detected buffer overflow");
}

#include "startup/halt.h"

// In a file of its own so that the compiler keeps the calls: a breakpoint here shows the messages.
void output_character(char) {}

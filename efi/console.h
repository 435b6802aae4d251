// Messages on the firmware's console.
#pragma once

#include "efi/firmware.h"

// A format may begin with one of these marks, which gives the message its level.
#define LEVEL_ERROR "\0013"
#define LEVEL_WARNING "\0014"
#define LEVEL_INFO "\0016"
#define LEVEL_DEBUG "\0017"

// A message is shown when its level is below the threshold.
constexpr int32_t quiet_threshold = 4;
constexpr int32_t default_threshold = 7;
constexpr int32_t debug_threshold = 10;
extern int32_t print_threshold;

// Formats as format_text does. A message with a level gets the prefix "EFI stub: "; one without is
// always shown. Returns the text's length, 0 if it was not shown, or -1 if it was cut at 255 bytes.
int32_t print_message(const char* format, ...);

// Writes each line feed as a carriage return and a line feed, and invalid UTF-8 as Latin-1.
void write_utf8_to_console(const char* text);

status write_utf16_to_console(const char16_t* text);

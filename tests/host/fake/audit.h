#pragma once

#include "tests/host/fake/firmware.h"

// Judges how a whole boot ended, and adds what is wrong to the firmware's violations. Either the
// kernel got a sound hand-off, or the firmware got an error and a message. Nothing is left
// allocated but what the kernel or a table still needs.
void audit_boot(fake_firmware& firmware);

// A property of /chosen; empty if there is none.
bytes chosen_property(const void* tree, const char* name);
uint64_t chosen_number(const void* tree, const char* name);

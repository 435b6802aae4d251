#pragma once

#include "efi/firmware.h"

// Installs a seed for the kernel, made of the firmware's random numbers, the variable "RandomSeed"
// (which is deleted) and an earlier stage's seed. A failure leaves that earlier seed in place.
status collect_random_seed();

// Fills the buffer from the firmware's default random-number algorithm.
status read_rng_bytes(uint32_t size, uint8_t* buffer);

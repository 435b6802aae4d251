#include "efi/firmware.h"

uefi::system_table* firmware_system_table = nullptr;

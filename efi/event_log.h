// The firmware's log of measurements lies in memory that the kernel may reuse, so it gets a copy.
#pragma once

#include "efi/uefi/security.h"

// Finds the TPM's log, or else the confidential-computing one, and installs a copy of it.
void save_measurement_log();

// `first` and `last` are the addresses of the log's first and last entries. final_events may be
// null. Installs nothing for a log that does not lie, in order, below 4 GiB.
void install_event_log_copy(uefi::event_log_format format, uefi::physical_address first,
                            uefi::physical_address last, bool truncated,
                            const uefi::final_events_table* final_events);

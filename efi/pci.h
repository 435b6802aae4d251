#pragma once

// Keeps devices behind PCI bridges from writing to memory until the kernel is ready for them.
// Problems are reported, and never stop the boot.
void disable_pci_bus_mastering();

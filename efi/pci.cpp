#include "efi/pci.h"

#include "efi/console.h"
#include "efi/scope_guard.h"
#include "efi/uefi/devices.h"

#include <span>

namespace {

using uefi::pci_io_protocol;

constexpr uint32_t command_register = 0x04;
constexpr uint16_t bus_master_enable = 1 << 2;

constexpr uint32_t class_register = 0x0a;
constexpr uint16_t class_vga_display = 0x0300;
constexpr uint16_t class_pci_bridge = 0x0604;

bool read_config(pci_io_protocol* pci, uint32_t offset, uint16_t& value) {
    return !failed(pci->pci_read(pci, uefi::pci_io_width::uint16, offset, 1, &value));
}

// A driver must let go of its device before the device is cut off. A display keeps its driver, so
// that the framebuffer stays on.
void disconnect_if_behind_bridge(uefi::handle handle, pci_io_protocol* pci) {
    uint32_t segment = 0, bus = 0, device = 0, function = 0;
    uint16_t device_class = 0;
    if (!failed(pci->get_location(pci, &segment, &bus, &device, &function)) && bus != 0 &&
        read_config(pci, class_register, device_class) && device_class != class_vga_display)
        (void)boot_services().disconnect_controller(handle, nullptr, nullptr);
}

void stop_if_bridge(pci_io_protocol* pci) {
    uint16_t device_class = 0;
    uint16_t command = 0;
    if (!read_config(pci, class_register, device_class) || device_class != class_pci_bridge ||
        !read_config(pci, command_register, command) || (command & bus_master_enable) == 0)
        return;

    command &= ~bus_master_enable;
    if (failed(pci->pci_write(pci, uefi::pci_io_width::uint16, command_register, 1, &command)))
        print_message(LEVEL_ERROR "ERROR: Failed to disable PCI busmastering\n");
}

pci_io_protocol* pci_io_of(uefi::handle handle) {
    pci_io_protocol* pci = nullptr;
    return failed(handle_protocol(handle, pci)) ? nullptr : pci;
}

void report_lookup_failure() {
    print_message(LEVEL_ERROR "ERROR: Failed to locate PCI I/O handles'\n");
}

} // namespace

void disable_pci_bus_mastering() {
    uint32_t size = 0;
    const status probe = locate_handles(uefi::guid_of<pci_io_protocol>, size, nullptr);
    if (probe != status::buffer_too_small) {
        if (failed(probe) && probe != status::not_found)
            report_lookup_failure();
        return;
    }

    uefi::handle* pci_handle = nullptr;
    if (failed(allocate_pool(memory_type::loader_data, size, pci_handle))) {
        print_message(LEVEL_ERROR "ERROR: Failed to allocate memory for 'pci_handle'\n");
        return;
    }
    const scope_guard free_handles([&] { free_pool(pci_handle); });
    if (failed(locate_handles(uefi::guid_of<pci_io_protocol>, size, pci_handle))) {
        report_lookup_failure();
        return;
    }

    const std::span handles(pci_handle, size / sizeof(uefi::handle));
    for (uefi::handle handle : handles) {
        if (pci_io_protocol* pci = pci_io_of(handle))
            disconnect_if_behind_bridge(handle, pci);
    }
    for (uefi::handle handle : handles) {
        if (pci_io_protocol* pci = pci_io_of(handle))
            stop_if_bridge(pci);
    }
}

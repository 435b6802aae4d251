// The fake's console, displays, PCI devices and security protocols.
#include "tests/host/fake/firmware.h"

#include <numeric>

namespace {

// Only the addresses of these two matter: they serve as event handles, and the values are never
// read.
int key_event, timer_event;

status output_string(uefi::simple_text_output_protocol*, const char16_t* text) {
    // The text is recorded before SERVICE, so it can be checked even if the call is made to fail.
    // Carriage returns are dropped, which lets tests compare with plain "\n" line ends.
    for (const char16_t unit : fake->console_writes.emplace_back(text)) {
        if (unit != '\r')
            fake->console += static_cast<char>(unit);
    }
    SERVICE("OutputString");
    return status::success;
}

// The mode's description comes from the fake's own pool, so a caller that does not free it leaves
// a block behind for the audit to find.
status query_mode(uefi::graphics_output_protocol* self, uint32_t number, uint32_t* size,
                  uefi::graphics_mode_info** info) {
    SERVICE("QueryMode");
    *size = sizeof(**info);
    *info = static_cast<uefi::graphics_mode_info*>(fake->allocate_pool(memory_type{4}, *size));
    **info = static_cast<fake_display*>(self)->modes.at(number);
    return status::success;
}

status set_mode(uefi::graphics_output_protocol* self, uint32_t number) {
    SERVICE("SetMode");
    self->mode->mode = number;
    // Points into the display's own list of modes, which must therefore not grow or shrink
    // afterwards.
    self->mode->info = &static_cast<fake_display*>(self)->modes.at(number);
    return status::success;
}

// Returns a reference so that reads and writes share one check and one choice of register. Offset
// 4 is the command and 10 the class; any other offset is reported, and then treated as the class.
uint16_t& config_register(uefi::pci_io_protocol* self, uefi::pci_io_width width, uint32_t offset,
                          uint32_t count) {
    fake->require(static_cast<int>(width) == 1 && count == 1 && (offset == 4 || offset == 10),
                  "only the command and the class are accessed");
    auto& device = *static_cast<fake_pci_device*>(self);
    return offset == 4 ? device.command : device.device_class;
}

// The TPM and the confidential computing protocol both use these functions, so they answer from
// the same logs and add to the same list of measurements. A test that has both tells them apart by
// other means, such as their final events tables.
uefi::measurement_protocol measurement_services() {
    return {
        nullptr,
        [](uefi::measurement_protocol*, uefi::event_log_format format, uint64_t* first,
           uint64_t* last, bool*) {
            SERVICE("GetEventLog");
            // An unknown format leaves both addresses unwritten, so the caller must look at the
            // status first.
            if (!fake->logs.contains(format))
                return status::invalid_parameter;
            *first = fake->logs[format].first;
            *last = fake->logs[format].last;
            return status::success;
        },
        [](uefi::measurement_protocol*, uint64_t flags, uint64_t data, uint64_t size,
           uefi::measurement_event* event) {
            SERVICE("HashLogExtendEvent");
            fake->require(flags == 0, "a measurement has no flags");
            fake->measurements.push_back({bytes_at(pointer_at(data), size), fake->contents(event)});
            return status::success;
        },
    };
}

status change_attributes(const std::string& service, uint64_t base, uint64_t size, uint64_t bits) {
    SERVICE(service);
    // Written after SERVICE, unlike the random number requests, so a call that is made to fail
    // leaves no trace here.
    fake->requests += service + " " + hex(base) + " " + hex(size) + " " + hex(bits) + ";";
    return status::success;
}

} // namespace

// The protocols are static and shared by all fakes of a run; their functions reach the current one
// through the global pointer. The keyboard yields 'k' whether or not key_is_pressed is set, as
// that flag only steers the wait.
void fake_firmware::install_console() {
    static uefi::simple_text_output_protocol screen = {nullptr, output_string};
    static uefi::simple_text_input_protocol keyboard = {
        nullptr,
        [](uefi::simple_text_input_protocol*, uefi::input_key* key) {
            SERVICE("ReadKeyStroke");
            *key = {0, u'k'};
            return status::success;
        },
        &key_event};
    system.con_out = &screen;
    system.con_in = &keyboard;

    boot_table.create_event = [](uint32_t type, uint32_t, void*, void*, uefi::event* created) {
        SERVICE("CreateEvent");
        fake->require(type == 0x80000000, "only timers are created");
        // Counted after SERVICE, so an event whose creation fails does not have to be closed.
        fake->open_events++;
        *created = &timer_event;
        return status::success;
    };
    // Nothing is started. The request becomes text such as "timer 2 500;" for delay 2 and time
    // 500, and tests compare that.
    boot_table.set_timer = [](uefi::event, uefi::timer_delay delay, uint64_t time) {
        SERVICE("SetTimer");
        fake->requests +=
            "timer " + std::to_string(static_cast<int>(delay)) + " " + std::to_string(time) + ";";
        return status::success;
    };
    // Never blocks: the key event is chosen if a key is pressed, the timer otherwise. If the
    // chosen event is not in the caller's list, the index equals the count, which stands for a
    // wait that would last forever.
    boot_table.wait_for_event = [](uint32_t count, uefi::event* events, uint32_t* index) {
        SERVICE("WaitForEvent");
        *index =
            std::find(events, events + count, fake->key_is_pressed ? &key_event : &timer_event) -
            events;
        fake->require(*index < count, "a wait can end");
        return status::success;
    };
    boot_table.close_event = [](uefi::event event) {
        // The count drops only for the right event, and before SERVICE, so a close that is made to
        // fail still counts as a close. One close too many is reported here and leaves the count
        // at -1, which check_tidy reports too.
        fake->require(event == &timer_event && fake->open_events-- > 0,
                      "only its own event closes");
        SERVICE("CloseEvent");
        return status::success;
    };
    boot_table.stall = [](uint32_t microseconds) {
        SERVICE("Stall");
        fake->requests += "stall " + std::to_string(microseconds) + ";";
        return status::success;
    };
}

// The display starts in mode 0, the first of the list. The count includes the new display, so the
// first one gets the address 0x10000000 and the second 0x20000000.
fake_display& fake_firmware::add_display(std::vector<uefi::graphics_mode_info> modes,
                                         bool shows_console) {
    fake_display& display = displays.emplace_back();
    display.modes = std::move(modes);
    display.current = {static_cast<uint32_t>(display.modes.size()),
                       0,
                       display.modes.data(),
                       0,
                       0x10000000 * displays.size(),
                       0};
    display.query_mode = query_mode;
    display.set_mode = set_mode;
    display.mode = &display.current;
    // The console mark must go on this same handle, since that is what ties it to the display;
    // without a handle, add_protocol would make a new one.
    uefi::handle handle = add_protocol(uefi::graphics_output_protocol::id, &display);
    if (shows_console)
        add_protocol(uefi::console_out_device_guid, &display, handle);
    return display;
}

// The functions receive just the protocol pointer and cast it back to the device, which works
// because the device derives from the protocol.
fake_pci_device& fake_firmware::add_pci_device(uint32_t bus, uint16_t device_class,
                                               uint16_t command) {
    using pci = uefi::pci_io_protocol;
    fake_pci_device& device =
        pci_devices.emplace_back(fake_pci_device{{}, bus, device_class, command, true});
    device.pci_read = [](pci* self, uefi::pci_io_width width, uint32_t offset, uint32_t count,
                         void* buffer) {
        SERVICE("Pci.Read");
        *static_cast<uint16_t*>(buffer) = config_register(self, width, offset, count);
        return status::success;
    };
    device.pci_write = [](pci* self, uefi::pci_io_width width, uint32_t offset, uint32_t count,
                          void* buffer) {
        SERVICE("Pci.Write");
        config_register(self, width, offset, count) = *static_cast<uint16_t*>(buffer);
        return status::success;
    };
    // Segment, slot and function are all 7, so the bus is what distinguishes the devices.
    device.get_location = [](pci* self, uint32_t* segment, uint32_t* on_bus, uint32_t* slot,
                             uint32_t* function) {
        SERVICE("GetLocation");
        *segment = *slot = *function = 7;
        *on_bus = static_cast<fake_pci_device*>(self)->bus;
        return status::success;
    };
    boot_table.disconnect_controller = [](uefi::handle handle, uefi::handle, uefi::handle) {
        SERVICE("DisconnectController");
        // The device is found through its handle, which must therefore carry the PCI protocol.
        static_cast<fake_pci_device*>(fake->find_protocol(pci::id, handle))->connected = false;
        // Disconnecting a driver can change the memory map, so a key obtained earlier must no
        // longer count as current.
        fake->map_key++;
        return status::success;
    };
    add_protocol(pci::id, &device);
    return device;
}

void fake_firmware::add_tpm() {
    static uefi::tcg2_protocol tpm = {measurement_services()};
    add_protocol(uefi::tcg2_protocol::id, &tpm);
}

// The index is the PCR plus 100, so PCR 9 becomes 109 and a caller that passes on the PCR unmapped
// is noticed.
void fake_firmware::add_confidential_computing() {
    static uefi::cc_measurement_protocol cc = {
        measurement_services(), [](uefi::cc_measurement_protocol*, uint32_t pcr, uint32_t* index) {
            SERVICE("MapPcrToMrIndex");
            *index = pcr + 100;
            return status::success;
        }};
    add_protocol(uefi::cc_measurement_protocol::id, &cc);
}

void fake_firmware::add_rng() {
    static uefi::rng_protocol rng = {
        nullptr,
        [](uefi::rng_protocol*, const uefi::guid* algorithm, uint32_t size, uint8_t* value) {
            // Recorded before SERVICE, so a test sees the order of all attempts, including those
            // that fail. No algorithm is noted as "default;".
            fake->requests += algorithm == nullptr ? "default;" : hex(algorithm->data1) + ";";
            SERVICE("GetRNG");
            // Predictable bytes: a request for 4 gives 1, 2, 3, 4.
            std::iota(value, value + size, 1);
            return status::success;
        }};
    add_protocol(uefi::rng_protocol::id, &rng);
}

// Get gives the same attributes for any range. Set and Clear are recorded but do not change them,
// so a later Get still returns the value passed here.
void fake_firmware::add_memory_attributes(uint64_t current) {
    using protocol = uefi::memory_attribute_protocol;
    static protocol attributes = {[](protocol*, uint64_t, uint64_t, uint64_t* bits) {
                                      SERVICE("Get");
                                      *bits = fake->region_attributes;
                                      return status::success;
                                  },
                                  [](protocol*, uint64_t base, uint64_t size, uint64_t bits) {
                                      return change_attributes("Set", base, size, bits);
                                  },
                                  [](protocol*, uint64_t base, uint64_t size, uint64_t bits) {
                                      return change_attributes("Clear", base, size, bits);
                                  }};
    region_attributes = current;
    add_protocol(protocol::id, &attributes);
}

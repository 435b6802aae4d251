// The fake's life cycle, its handles, tables and variables, and the processor.
#include "tests/host/fake/firmware.h"

#include "efi/console.h"
#include "efi/cpu_state.h"
#include "efi/entry.h"
#include "efi/option_files.h"
#include "efi/options.h"
#include "efi/system_registers.h"
#include "include/startup_entry.h"

#include <algorithm>
#include <csetjmp>
#include <sanitizer/asan_interface.h>

// The firmware's functions get no context argument, so they find the fake here. It is set by the
// constructor and cleared by the destructor, so one fake can exist at a time.
fake_firmware* fake = nullptr;

namespace {

std::jmp_buf before_boot;

// References to the stub's global settings. A setting that is missing from this list keeps its
// value from one test to the next.
auto stub_variables() {
    return std::tie(print_threshold, kaslr_disabled, soft_reserve_disabled, initrd_disabled,
                    chunked_read_disabled, virtual_map_disabled, pci_dma_disable_requested,
                    requested_graphics, cpu_entry_state, text_to_path_protocol);
}

const auto initial_values =
    std::apply([](auto... values) { return std::tuple(values...); }, stub_variables());

// The interface is written even when nothing was found, so the caller then holds null.
status hand_out(void* found, void** interface, status otherwise) {
    *interface = found;
    return found != nullptr ? status::success : otherwise;
}

status locate_handle(uefi::locate_search_type type, const uefi::guid* id, void*, uint32_t* size,
                     uefi::handle* buffer) {
    SERVICE("LocateHandle");
    fake->require(static_cast<uint32_t>(type) == 2, "handles are searched by protocol");
    std::vector<uefi::handle> found;
    for (const auto& protocol : fake->protocols) {
        if (same(protocol.id, *id))
            found.push_back(protocol.handle);
    }
    if (found.empty())
        return status::not_found;
    // A caller may first ask for the size with a buffer that is too small, so the room is checked
    // before anything is copied.
    if (!has_room(*size, found.size() * sizeof(uefi::handle)))
        return status::buffer_too_small;
    std::copy(found.begin(), found.end(), buffer);
    return status::success;
}

status install_table(const uefi::guid* id, void* table) {
    SERVICE("InstallConfigurationTable");
    // A null table means removal. A breach is only noted, and add_table copes with an id that is
    // not there.
    fake->require(table != nullptr || fake->table(*id) != nullptr, "only a table that exists goes");
    fake->add_table(*id, table);
    return status::success;
}

status get_variable(const char16_t* name, const uefi::guid* vendor, uint32_t* attributes,
                    uint32_t* size, void* data) {
    SERVICE("GetVariable", true);
    const auto found = fake->variables.find(name);
    // The name alone is not enough: a variable of another vendor counts as not found.
    if (found == fake->variables.end() || !same(found->second.vendor, *vendor))
        return status::not_found;
    const fake_variable& variable = found->second;
    if (!has_room(*size, variable.data.size()))
        return status::buffer_too_small;
    // The real data is copied before over_report is added, so the caller can be told of more bytes
    // than it received.
    std::copy(variable.data.begin(), variable.data.end(), static_cast<uint8_t*>(data));
    *size += variable.over_report;
    if (attributes != nullptr)
        *attributes = variable.attributes;
    return status::success;
}

status set_variable(const char16_t* name, const uefi::guid* vendor, uint32_t attributes,
                    uint32_t size, const void*) {
    SERVICE("SetVariable", true);
    // The lookup with at() is reached only if the first two conditions hold, and it throws if no
    // such variable exists.
    fake->require(attributes == 0 && size == 0 && same(fake->variables.at(name).vendor, *vendor),
                  "a variable is only ever deleted");
    fake->variables.erase(name);
    return status::success;
}

} // namespace

fake_firmware::fake_firmware() {
    fake = this;
    // Undoes what the previous test's options changed, so the tests do not depend on their order.
    stub_variables() = initial_values;
    firmware_system_table = &system;

    std::memcpy(&system.header.signature, "IBI SYST", 8);
    system.boot = &boot_table;
    system.runtime = &runtime_table;
    boot_table.handle_protocol = [](uefi::handle handle, const uefi::guid* id, void** interface) {
        SERVICE("HandleProtocol");
        fake->require(handle != nullptr, "a handle is not null");
        return hand_out(fake->find_protocol(*id, handle), interface, status::unsupported);
    };
    boot_table.locate_protocol = [](const uefi::guid* id, void*, void** interface) {
        SERVICE("LocateProtocol");
        return hand_out(fake->find_protocol(*id, nullptr), interface, status::not_found);
    };
    boot_table.locate_handle = locate_handle;
    boot_table.install_configuration_table = install_table;
    runtime_table.get_variable = get_variable;
    runtime_table.set_variable = set_variable;
    install_memory_services();
    install_console();

    image_handle = add_protocol(uefi::loaded_image_protocol::id, &image);
    files = &add_volume().files;
    // Takes the handle of the protocol added last, so this must directly follow add_volume, before
    // another protocol is added.
    image.device_handle = protocols.back().handle;
}

fake_firmware::~fake_firmware() {
    for (const auto* list : {&blocks, &own_blocks}) {
        for (const block& b : *list) {
            // Poisoning the finished fake's memory makes a later use of a stale pointer stop the
            // test. Sizes are rounded up to 8, the unit in which the sanitizer tracks memory, so
            // 100 bytes become 104.
            if (b.address >= ram_start && b.address < pool_cursor)
                ASAN_POISON_MEMORY_REGION(pointer_at(b.address), align_up(b.size, 8));
        }
    }
    fake = nullptr;
}

void fake_firmware::set_load_options(std::u16string_view options) {
    image.load_options = reinterpret_cast<char16_t*>(place(utf16_bytes(options)));
    // The size is in bytes, not characters: five characters give 10.
    image.load_options_size = options.size() * 2;
}

void fake_firmware::add_table(const uefi::guid& id, void* table) {
    // Removing first makes this a replacement, so an id occurs once at most; a null table leaves
    // it removed.
    std::erase_if(tables, [&](const auto& entry) { return same(entry.vendor_guid, id); });
    if (table != nullptr)
        tables.push_back({id, table});
    // Adding an entry can move the list in memory, so the address is set again along with the
    // count.
    system.configuration_tables = tables.data();
    system.number_of_table_entries = tables.size();
    map_key++;
}

void* fake_firmware::table(const uefi::guid& id) const {
    for (const auto& entry : tables) {
        if (same(entry.vendor_guid, id))
            return entry.vendor_table;
    }
    return nullptr;
}

// Without a handle to join, the protocol gets a new one, which is just the address of a fresh
// element.
uefi::handle fake_firmware::add_protocol(const uefi::guid& id, void* interface, uefi::handle on) {
    return protocols
        .emplace_back(installed_protocol{on ? on : &handles.emplace_back(), id, interface})
        .handle;
}

// With a null handle the protocol that was added first wins.
void* fake_firmware::find_protocol(const uefi::guid& id, uefi::handle on) const {
    for (const auto& protocol : protocols) {
        if (same(protocol.id, id) && (on == nullptr || on == protocol.handle))
            return protocol.interface;
    }
    return nullptr;
}

void fake_firmware::fail(const std::string& service, status result, int nth) {
    planned_failures.push_back({service, result, nth});
}

// Notes the call before choosing its result, so count() includes failed calls and failing_call
// counts from 1. A failure planned for the second call goes from 2 to 1 to 0, strikes once and
// lets later calls through. A planned success is still a value, and so differs from no plan at
// all.
std::optional<status> fake_firmware::enter(const std::string& service, bool is_runtime) {
    require(is_runtime || !exited, "no " + service + " after the exit");
    calls.push_back(service);
    std::optional<status> result;
    if (calls.size() == failing_call)
        result = status::device_error;
    for (planned_failure& failure : planned_failures) {
        if (failure.service == service && --failure.calls_to_go == 0)
            result = failure.result;
    }
    return result;
}

// Only records the breach and lets the code run on, so callers must still guard against what they
// have just ruled out.
void fake_firmware::require(bool holds, const std::string& rule) {
    if (!holds)
        violations.push_back(rule);
}

int fake_firmware::count(const std::string& service) const {
    return static_cast<int>(std::count(calls.begin(), calls.end(), service));
}

void fake_firmware::check_tidy() {
    require(open_files.empty(), "every file is closed");
    require(open_events == 0, "every event is closed");
    for (const auto& entry : tables)
        require(!__asan_address_is_poisoned(entry.vendor_table), "no table is in freed memory");
}

// There are two ways out: the kernel's entry jumps back to setjmp, which gives success, or the
// code returns, which is right only with an error.
status fake_firmware::run(const std::function<status()>& code) {
    // An exception would run the stub's scope guards, which the real jump does not.
    if (setjmp(before_boot) != 0)
        return status::success;
    const status result = code();
    require(failed(result), "a boot returns only with an error");
    return result;
}

status fake_firmware::boot() {
    // The constructor sets this for tests that call single functions; a whole boot has to set it
    // itself from its argument.
    firmware_system_table = nullptr;
    return run([this] { return uefi_image_entry(image_handle, &system); });
}

void startup_from_efi_stub(uint32_t kernel_destination, uint32_t tree, uint32_t tree_size) {
    fake->require(fake->exited, "boot services end before the kernel starts");
    // Must be stored before the jump, as audit_boot takes a filled value to mean that the kernel
    // was started.
    fake->entered = {kernel_destination, tree, tree_size};
    // Valid only while run() is still active, since the jump goes back into its frame.
    std::longjmp(before_boot, 1);
}

uint32_t read_cpsr() {
    return fake->cpsr;
}

uint32_t read_sctlr() {
    return fake->sctlr;
}

uint32_t read_hsctlr() {
    // The low five bits of CPSR hold the mode, so 0x1da gives 0x1a and passes.
    fake->require((fake->cpsr & 0x1f) == 0x1a, "HSCTLR is read only in HYP mode");
    return fake->hsctlr;
}

uint32_t read_id_mmfr0() {
    return fake->id_mmfr0;
}

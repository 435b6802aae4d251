// Reads the UEFI hand-off as a kernel would. It goes by byte offsets and uses none of the stub's
// declarations, so that a mistake in those shows.
#include "include/address.h"
#include "include/byte_order.h"
#include "tests/guest/probe.h"

#include <libfdt.h>

extern "C" uint32_t call_with_mmu(void* r0, void* r1, void* r2, uint32_t routine,
                                  const uint32_t* page_directory);

namespace {

constexpr uint32_t page_size = 0x1000;
constexpr uint32_t loader_data = 2;

uint32_t word_at(uint32_t address) {
    return read_le32(pointer_at(address));
}

// The low word of a one- or two-cell property of /chosen; 0 without it.
uint32_t chosen_number(const void* tree, const char* name) {
    int length = 0;
    const void* value = fdt_getprop(tree, fdt_path_offset(tree, "/chosen"), name, &length);
    return value == nullptr ? 0 : read_be32(static_cast<const uint8_t*>(value) + length - 4);
}

struct region {
    uint32_t type, physical, mapped, size;
    bool runtime;
};

struct memory_map {
    uint32_t start, size, stride;

    template <typename Visit>
    void for_each(Visit visit) const {
        for (uint32_t at = start; at < start + size; at += stride)
            visit(region{word_at(at), word_at(at + 8), word_at(at + 16),
                         word_at(at + 24) * page_size, word_at(at + 36) >> 31 != 0});
    }

    // Undoes SetVirtualAddressMap for one of the firmware's pointers.
    [[nodiscard]] uint32_t to_physical(uint32_t address) const {
        uint32_t physical = address;
        for_each([&](const region& r) {
            if (r.runtime && address - r.mapped < r.size)
                physical = address - r.mapped + r.physical;
        });
        return physical;
    }
};

void put_field(const char* before, uint32_t value) {
    put(before);
    put_decimal(value);
}

void put_address(const char* before, uint32_t value) {
    put(before);
    put("0x");
    put_hex(value);
}

void show_region(const region& r) {
    static constexpr char types[][20] = {
        "reserved",     "loader code",  "loader data",   "boot code", "boot data",
        "runtime code", "runtime data", "free",          "unusable",  "ACPI reclaim",
        "ACPI NVS",     "device",       "device (ports)"};
    put_name("memory");
    put_address("", r.physical);
    put_address("-", r.physical + r.size - 1);
    put(" ");
    put(r.type < sizeof(types) / sizeof(types[0]) ? types[r.type] : "other");
    if (r.runtime)
        put_address(", mapped at ", r.mapped);
    put("\n");
}

// Our own tables are told apart by the first word of their GUID; the tests check all of it.
void describe_table(uint32_t guid_start, uint32_t table) {
    switch (guid_start) {
    case 0xef79e4aa:
        put_address(" entry state: cpsr ", word_at(table));
        put_address(", control ", word_at(table + 4));
        break;
    case 0x888eb0c6:
        put_field(" reservations: ", word_at(table + 4));
        break;
    case 0x800f683f:
        put_field(" memory map: bytes ", word_at(table));
        break;
    case 0x5568e427:
        put_field(" RAM disk: bytes ", word_at(table + 4));
        put_address(" at ", word_at(table));
        break;
    case 0x1ce1e5bc:
        put_field(" random seed: bytes ", word_at(table));
        break;
    case 0xb7799cb0:
        put_field(" event log: bytes ", word_at(table));
        put_field(", format ", *pointer_at(table + 8));
        break;
    case 0xe03fc20a:
        put_field(" screen: ", read_le16(pointer_at(table + 0x12)));
        put_field("x", read_le16(pointer_at(table + 0x14)));
        put_address(" at ", word_at(table + 0x18));
        break;
    default:
        break;
    }
}

void show_table(uint32_t entry) {
    const uint8_t* guid = pointer_at(entry);
    put_name("table");
    put_hex(read_le32(guid));
    for (int offset = 4; offset < 8; offset += 2) {
        put("-");
        put_hex(read_le16(guid + offset), 4);
    }
    for (int offset = 8; offset < 16; offset++) {
        put(offset == 8 || offset == 10 ? "-" : "");
        put_hex(guid[offset], 2);
    }
    put_address(" ", word_at(entry + 16));
    describe_table(read_le32(guid), word_at(entry + 16));
    put("\n");
}

// Maps the kernel's own megabytes and the runtime regions' virtual addresses, and nothing else,
// in the free part of the kernel's window.
const uint32_t* build_page_tables(const entry_state& state, const memory_map& map) {
    constexpr uint32_t section = 0xc02, page_table = 0x1, small_page = 0x32;
    auto* directory = pointer_at<uint32_t>(align_up(state.address + state.size, 0x4000));
    uint32_t* next_table = directory + 4096;
    memset(directory, 0, 0x4000);
    directory[state.address >> 20] = align_down(state.address, 0x100000) | section;

    map.for_each([&](const region& r) {
        for (uint32_t offset = 0; r.runtime && offset < r.size; offset += page_size) {
            const uint32_t address = r.mapped + offset;
            uint32_t& entry = directory[address >> 20];
            if (entry == 0) {
                entry = address_of(memset(next_table, 0, 0x400)) | page_table;
                next_table += 256;
            }
            pointer_at<uint32_t>(align_down(entry, 0x400))[address >> 12 & 0xff] =
                (r.physical + offset) | small_page;
        }
    });
    return directory;
}

void call_runtime_service(const entry_state& state, const memory_map& map, uint32_t services) {
    const uint32_t get_next_variable_name = word_at(map.to_physical(services) + 52);
    char16_t name[64] = {};
    uint32_t size = sizeof(name);
    uint32_t vendor[4] = {};
    const uint32_t status =
        call_with_mmu(&size, name, vendor, get_next_variable_name, build_page_tables(state, map));

    put_name("runtime call");
    put_address("GetNextVariableName at ", get_next_variable_name);
    put(" gave ");
    for (const char16_t* unit = name; *unit != 0; unit++) {
        const char letter[2] = {static_cast<char>(*unit)};
        put(letter);
    }
    put("\n");
    require(status == 0 && name[0] != 0, "the runtime service failed");
}

} // namespace

void probe_uefi(const entry_state& state, const void* tree) {
    const uint32_t system_table = chosen_number(tree, "selko,uefi-system-table");
    if (system_table == 0)
        return;
    const void* line = fdt_getprop(tree, fdt_path_offset(tree, "/chosen"), "bootargs", nullptr);
    show("command line", line != nullptr ? static_cast<const char*>(line) : "(none)");
    show("system table", system_table);
    require(state.r1 == 0xffffffff, "the machine number");
    require(memcmp(pointer_at(system_table), "IBI SYST", 8) == 0, "the system table");

    const memory_map map = {chosen_number(tree, "selko,uefi-mmap-start"),
                            chosen_number(tree, "selko,uefi-mmap-size"),
                            chosen_number(tree, "selko,uefi-mmap-desc-size")};
    bool kernel_is_reserved = false;
    map.for_each([&](const region& r) {
        show_region(r);
        if (r.type == loader_data && r.physical <= state.address &&
            state.address + state.size <= r.physical + r.size)
            kernel_is_reserved = true;
    });
    require(kernel_is_reserved, "the kernel's memory is not reserved");

    const uint32_t tables = map.to_physical(word_at(system_table + 68));
    for (uint32_t index = 0; index < word_at(system_table + 64); index++)
        show_table(tables + index * 20);

    const uint32_t services = word_at(system_table + 56);
    if (state.mode() == supervisor_mode && map.to_physical(services) != services)
        call_runtime_service(state, map, services);
}

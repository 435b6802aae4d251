// A strict UEFI firmware for the host. It hands out dirty memory, lets the sanitizer see the end of
// every block, keeps a real memory map, and notes each breach of the rules in `violations`.
// Only one exists at a time; making it also resets the stub's variables.
#pragma once

#include "efi/firmware.h"
#include "efi/uefi/devices.h"
#include "efi/uefi/media.h"
#include "efi/uefi/security.h"
#include "include/address.h"
#include "tests/support/bytes.h"

#include <functional>
#include <list>
#include <map>
#include <optional>
#include <utility>

// Pages come from here, and pool blocks from just above.
constexpr uint32_t ram_start = 0x50000000;
constexpr uint32_t ram_size = 96 * MiB;
constexpr uint32_t descriptor_stride = 48;

struct block {
    uint64_t address;
    uint64_t size;
    memory_type type;
    bool is_pool;
};

struct fake_variable {
    uefi::guid vendor;
    bytes data;
    uint32_t attributes = 0;
    uint32_t over_report = 0; // added to the size that a successful GetVariable reports
};

struct fake_file {
    bytes content;
    std::optional<uint64_t> claimed_size = {};
    uint32_t over_report = 0; // added to the count that Read reports
    bool is_folder = false;
};

struct fake_volume : uefi::simple_file_system_protocol {
    std::map<std::u16string, fake_file> files;
};

struct fake_display : uefi::graphics_output_protocol {
    std::vector<uefi::graphics_mode_info> modes;
    uefi::graphics_mode current;
};

struct fake_pci_device : uefi::pci_io_protocol {
    uint32_t bus;
    uint16_t device_class;
    uint16_t command;
    bool connected;
};

struct measurement {
    bytes data;
    bytes event;
};

// The firmware's log in one format.
struct fake_log {
    uint64_t first, last;
};

struct kernel_entry {
    uint32_t destination, tree, tree_size;
};

class fake_firmware {
public:
    fake_firmware();
    fake_firmware(const fake_firmware&) = delete;
    ~fake_firmware();

    // Setting up. At first there is RAM, a console, a keyboard and an empty volume.
    void set_load_options(std::u16string_view options); // without a NUL unless it is given
    uint8_t* place(const bytes& data);                  // in memory that is the firmware's own
    void add_table(const uefi::guid& id, void* table);
    uefi::handle add_protocol(const uefi::guid& id, void* interface, uefi::handle on = nullptr);
    fake_volume& add_second_volume(); // device paths as text work; "Disk2/" leads to it
    fake_display& add_display(std::vector<uefi::graphics_mode_info> modes, bool console = false);
    fake_pci_device& add_pci_device(uint32_t bus, uint16_t device_class, uint16_t command = 0x107);
    void add_tpm();
    void add_confidential_computing(); // maps PCR n to register n + 100
    void add_rng();                    // gives 1, 2, 3, ...
    void add_memory_attributes(uint64_t current);
    void offer_initrd(const bytes& content);

    // Makes the nth call of a service fail, counted from now.
    void fail(const std::string& service, status result = status::device_error, int nth = 1);

    // Runs code that may enter the start-up code. Returns "success" and sets `entered` if it does.
    status run(const std::function<status()>& code);
    status boot(); // from the PE entry point

    [[nodiscard]] void* table(const uefi::guid& id) const;
    [[nodiscard]] const block& block_at(const void* address) const;
    [[nodiscard]] bytes contents(const void* address) const; // of a whole block of the stub's
    [[nodiscard]] int count(const std::string& service) const;

    // Adds a violation for what is still open, and for each table that points at freed memory.
    void check_tidy();

    uefi::system_table system = {};
    uefi::loaded_image_protocol image = {};
    uefi::handle image_handle = nullptr;
    std::vector<uefi::memory_descriptor> memory_map;
    std::map<std::u16string, fake_variable> variables;
    std::map<std::u16string, fake_file>* files = nullptr; // on the image's own volume
    std::map<std::u16string, bytes> device_paths;         // what a text converts to; empty for null
    std::map<uefi::event_log_format, fake_log> logs;
    bytes initrd;
    int32_t initrd_size_change = 0; // between the two calls of LoadFile
    uint32_t read_limit = UINT32_MAX;
    bool key_is_pressed = true;
    int map_changes_before_exit = 0; // each adds a runtime region
    size_t failing_call = 0;         // counted from 1 over all services
    uint32_t cpsr = 0x600001d3, sctlr = 0x00c5187d, hsctlr = 0x1005, id_mmfr0 = 0x10201105;

    std::vector<std::string> violations;
    std::vector<std::string> calls;
    std::vector<std::u16string> console_writes;
    std::string console;       // the low bytes of the units, without carriage returns
    std::vector<block> blocks; // what the stub has allocated and not freed
    bytes freed_bytes;         // what its pool blocks held when they were freed
    std::vector<measurement> measurements;
    std::string requests; // the arguments of calls that leave no other trace
    std::optional<bytes> virtual_map;
    void* virtual_map_address = nullptr;
    bool exited = false;
    std::optional<kernel_entry> entered;

    // The rest is for the services.
    struct installed_protocol {
        uefi::handle handle;
        uefi::guid id;
        void* interface;
    };
    struct open_file : uefi::file_protocol {
        fake_volume* volume;
        const fake_file* file; // null for the root
        size_t position;
    };
    struct planned_failure {
        std::string service;
        status result;
        int calls_to_go;
    };

    // Records a call, and returns the failure that is planned for it, if any.
    std::optional<status> enter(const std::string& service, bool is_runtime = false);
    void require(bool holds, const std::string& rule);
    void* allocate_pool(memory_type type, size_t size); // for the stub
    [[nodiscard]] void* find_protocol(const uefi::guid& id, uefi::handle on) const;
    void install_memory_services();
    void install_console();
    fake_volume& add_volume();

    uefi::boot_services boot_table = {};
    uefi::runtime_services runtime_table = {};
    std::vector<uefi::configuration_table> tables;
    std::vector<installed_protocol> protocols;
    std::vector<planned_failure> planned_failures;
    std::list<fake_volume> volumes;
    std::list<fake_display> displays;
    std::list<fake_pci_device> pci_devices;
    std::list<open_file> open_files;
    std::list<char> handles;
    std::vector<block> own_blocks;
    uint32_t pool_cursor = ram_start + ram_size;
    uint32_t map_key = 1;
    uint64_t region_attributes = 0;
    int open_events = 0;
};

extern fake_firmware* fake;

inline bool same(const uefi::guid& a, const uefi::guid& b) {
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// For a size that is the room in a buffer on the way in, and what is needed on the way out.
inline bool has_room(uint32_t& size, size_t needed) {
    return std::exchange(size, needed) >= needed;
}

// Opens every service.
#define SERVICE(...)                                                                               \
    if (const std::optional<status> planned = fake->enter(__VA_ARGS__))                            \
    return *planned

bytes device_path_node(uint8_t type, uint8_t sub_type, const bytes& data);
bytes second_volume_node();

// Boots from real firmware, and reads the hand-off out of RAM by offsets and GUIDs of its own.
#pragma once

#include "tests/boot/qemu.h"
#include "tests/guest/launcher.h"

constexpr char entry_state_guid[] = "ef79e4aa-3c3d-4989-b902-07a943e550d2";
constexpr char reservation_guid[] = "888eb0c6-8ede-4ff5-a8f0-9aee5cb977c2";
constexpr char memory_map_guid[] = "800f683f-d08b-423a-a293-965c3c6fe2b4";
constexpr char initrd_guid[] = "5568e427-68fc-4f3d-ac74-ca555231cc68";
constexpr char seed_guid[] = "1ce1e5bc-7ceb-42f2-81e5-8aadf180f57b";
constexpr char event_log_guid[] = "b7799cb0-eca2-4943-9667-1fae07b747fa";
constexpr char screen_guid[] = "e03fc20a-85dc-406e-b90e-4ab502371d95";
constexpr char final_events_guid[] = "1e2ed096-30e2-4254-bd89-863bbef82325";

struct logged_event {
    uint32_t pcr, type;
    bytes sha256, data;
};

// Every boot checks what every hand-off must hold: /chosen, the memory map and its virtual
// addresses, the three records that are always there, and the kernel's window.
struct UefiTest : testing::Test {
    UefiTest();

    // The image is the file "selko.img". The last two boot from a disk that holds it and `files`.
    void boot_edk2(const std::string& options, const std::string& keyboard = "true");
    void boot_edk2_disk(const std::string& application);
    void boot_u_boot(const std::string& application, const std::string& options);

    // Makes a FAT disk of the named files, and attaches it at that PCI slot.
    void add_disk(const std::string& names, int slot);
    void add_tpm();
    // For the application "launcher.efi".
    void add_step(launcher_action action, std::u16string_view file = {},
                  std::u16string_view text = {}, uefi::guid vendor = {}, uint32_t attributes = 0);

    // The stub's lines, without their prefix.
    [[nodiscard]] std::vector<std::string> messages() const;
    [[nodiscard]] uint32_t table(const std::string& guid) const; // 0 if there is none
    [[nodiscard]] bytes property(const char* path, const char* name) const;
    [[nodiscard]] bytes initrd() const;
    [[nodiscard]] bytes seed() const;
    // The log that was handed over, then the final events that came after it.
    [[nodiscard]] std::pair<std::vector<logged_event>, std::vector<logged_event>> events() const;

    const guest_ram ram = {0x40000000, 512ull * MiB};
    std::string devices;
    std::string files;
    bytes steps;
    bool expect_virtual_map = true;
    probe_report report;

private:
    void boot(const std::string& arguments, const std::string& keyboard = "true");
    void check_memory_map(uint32_t record) const;
    [[nodiscard]] uint32_t type_of(uint32_t start, uint32_t size) const;
    [[nodiscard]] std::vector<bytes> descriptors() const;
};

bytes sha256(const bytes& data);

/*
 * Prepares disks, variables and devices for a boot from UEFI firmware, then checks what the kernel
 * was handed. The `add_` methods and the tests gather QEMU options in `devices` and launcher
 * records in `steps`. The `boot_` methods turn these into files and arguments and end in `boot`,
 * which fills `report` and runs the common checks. The readers after it take addresses from
 * `report` and follow them into the RAM file, so they need a finished boot.
 */
#include "tests/boot/uefi.h"

#include <algorithm>
#include <libfdt.h>

namespace {

constexpr uint32_t loader_data = 2, acpi_reclaim = 9;

// `snapshot=on` sends writes to a temporary file, so each boot starts from the same variables and
// the installed file stays unchanged.
constexpr char edk2[] =
    "-drive if=pflash,format=raw,readonly=on,file=/usr/share/AAVMF/AAVMF32_CODE.fd "
    "-drive if=pflash,format=raw,snapshot=on,file=/usr/share/AAVMF/AAVMF32_VARS.fd ";

bytes big_endian(uint64_t value, size_t width) {
    const bytes reversed = le(value, width);
    return {reversed.rbegin(), reversed.rend()};
}

// Steps over one TCG_PCR_EVENT2.
logged_event take_event(const bytes& log, size_t& at) {
    constexpr uint16_t sha256_id = 11;
    // An event names the algorithms of its digests but not their sizes, so stepping over them
    // takes this table; an unlisted algorithm throws.
    const std::map<uint64_t, size_t> digest_sizes = {{4, 20}, {sha256_id, 32}, {12, 48}, {13, 64}};
    logged_event event = {word_at(log, at), word_at(log, at + 4), {}, {}};
    const uint32_t digests = word_at(log, at + 8);
    at += 12;
    for (uint32_t i = 0; i < digests; i++) {
        const uint64_t algorithm = number_at(log, at, 2);
        if (algorithm == sha256_id)
            event.sha256 = slice(log, at + 2, 32);
        // With a SHA-1 and a SHA-256 digest, `at` ends up 12 + (2 + 20) + (2 + 32) = 68 bytes into
        // the event, where the size of the data is.
        at += 2 + digest_sizes.at(algorithm);
    }
    event.data = slice(log, at + 4, word_at(log, at));
    at += 4 + event.data.size();
    return event;
}

} // namespace

bytes sha256(const bytes& data) {
    write_file("hashed", data);
    run_command("openssl dgst -sha256 -binary -out digest hashed");
    return read_file("digest");
}

UefiTest::UefiTest() {
    write_file("selko.img", pack_image(probe_kernel()));
    write_file("launcher.efi", read_built("launcher.bin"));
}

void UefiTest::add_disk(const std::string& names, int slot) {
    const std::string disk = "disk" + std::to_string(slot);
    run_command("mformat -C -T 65536 -i " + disk + " :: && mcopy -s -i " + disk + " " + names +
                " ::");
    devices += " -drive if=none,format=raw,id=" + disk + ",file=" + disk +
               " -device virtio-blk-pci,drive=" + disk + ",addr=" + std::to_string(slot);
}

// Waits for the socket, since QEMU connects to it when it starts. `--terminate` ends the emulator
// with that connection, so one call serves one boot.
void UefiTest::add_tpm() {
    // It ends with QEMU, or by itself if QEMU never comes.
    run_command("mkdir tpm; timeout 300 swtpm socket --tpm2 --tpmstate dir=tpm --terminate"
                " --ctrl type=unixio,path=tpm/socket --log file=tpm/log,level=20 >tpm/out 2>&1 &"
                " timeout 30 sh -c 'until [ -S tpm/socket ]; do sleep 0.05; done'");
    devices += " -chardev socket,id=tpm,path=tpm/socket -tpmdev emulator,id=tpm,chardev=tpm"
               " -device tpm-tis-device,tpmdev=tpm";
}

void UefiTest::add_step(launcher_action action, std::u16string_view file, std::u16string_view text,
                        uefi::guid vendor, uint32_t attributes) {
    launcher_step step = {action, {}, {}, vendor, attributes};
    // `copy` writes no terminator. The arrays start as zeros and their last element is spared, so
    // an overlong text is cut off but still ends in a zero.
    file.copy(step.file, std::size(step.file) - 1);
    text.copy(step.text, std::size(step.text) - 1);
    steps = steps + bytes_at(&step, sizeof(step));
}

void UefiTest::boot_edk2(const std::string& options, const std::string& keyboard) {
    boot(edk2 + ("-kernel selko.img -append '" + options + "'"), keyboard);
}

void UefiTest::boot_edk2_disk(const std::string& application) {
    write_file("steps", steps);
    run_command("mkdir -p EFI/BOOT && cp " + application + " EFI/BOOT/BOOTARM.EFI");
    add_disk("EFI selko.img steps " + files, 8);
    boot(edk2 + std::string("-boot menu=on,splash-time=0"));
}

void UefiTest::boot_u_boot(const std::string& application, const std::string& options) {
    write_file("steps", steps);
    add_disk("launcher.efi selko.img steps " + files, 8);

    // U-Boot's environment is a CRC32 and then "name=value" strings, each followed by a zero byte,
    // up to an empty one. `bootdelay=-2` runs `bootcmd` at once without looking for a key, and
    // `poweroff` ends QEMU if the application returns.
    bytes variables = text_bytes("bootdelay=-2") + bytes(1) + text_bytes("bootargs=" + options) +
                      bytes(1) +
                      text_bytes("bootcmd=virtio scan; load virtio 0 0x44000000 " + application +
                                 "; bootefi 0x44000000 $fdtcontroladdr; poweroff");
    // With the 4 bytes of the CRC32 this makes 256 KiB. The added zeros end the list and are
    // covered by the checksum, so they must be there before it is computed.
    variables.resize(0x3fffc);
    write_file("variables", variables);
    // A gzip file ends with the CRC32 of its contents, and their size.
    run_command("(gzip <variables | tail -c 8 | head -c 4; cat variables) >environment &&"
                " truncate -s 64M environment");
    boot("-bios /usr/lib/u-boot/qemu_arm/u-boot.bin"
         " -drive if=pflash,format=raw,index=1,file=environment");
}

void UefiTest::boot(const std::string& arguments, const std::string& keyboard) {
    report = boot_qemu(ram, "-M virt -cpu cortex-a15 " + arguments + " " + devices, keyboard);

    EXPECT_EQ(property("/chosen", "selko,uefi-system-table"),
              big_endian(report.number("system table"), 8));
    check_memory_map(table(memory_map_guid));
    // The window starts 0x5000 below the entry: 0x40008000 gives 0x40003000 to 0x42003000, all of
    // it in one region.
    EXPECT_EQ(type_of(report.number("entered at") - 0x5000, 32 * MiB), loader_data);
    EXPECT_EQ(type_of(report.number("r2"), 2 * MiB), loader_data);
    EXPECT_EQ(ram.read(table(reservation_guid), 16), bytes(16));
    EXPECT_EQ(type_of(table(reservation_guid), 16), loader_data);

    const bytes state = ram.read(table(entry_state_guid), 16);
    const uint32_t mode = report.number("cpsr") & 0x1f;
    EXPECT_EQ(word_at(state, 0) & 0x1f, mode);
    EXPECT_EQ(word_at(state, 8) & 0x1f, mode);
    // Bit 0 tells whether the MMU is on. The expected value comes from the stub's message, so a
    // test that turns the MMU off can't boot with "quiet".
    EXPECT_EQ(word_at(state, 4) & 1, report.text.find("with MMU disabled") == std::string::npos);
    EXPECT_EQ(word_at(state, 12) & 1, word_at(state, 4) & 1);
}

// The record has a 24-byte header, with the size of the map at 0, the size of one descriptor at 4
// and the length of the space behind the header at 16.
void UefiTest::check_memory_map(uint32_t record) const {
    EXPECT_EQ(property("/chosen", "selko,uefi-mmap-start"), big_endian(record + 24, 8));
    EXPECT_EQ(property("/chosen", "selko,uefi-mmap-size"), big_endian(ram.word(record), 4));
    EXPECT_EQ(property("/chosen", "selko,uefi-mmap-desc-size"),
              big_endian(ram.word(record + 4), 4));
    EXPECT_EQ(property("/chosen", "selko,uefi-mmap-desc-ver"), big_endian(1, 4));
    EXPECT_EQ(type_of(record, 24 + ram.word(record + 16)), acpi_reclaim);

    uint64_t next_virtual = 0x20000000, runtime_regions = 0;
    for (const bytes& region : descriptors()) {
        const uint64_t physical = number_at(region, 8, 8), mapped = number_at(region, 16, 8);
        if (number_at(region, 32, 8) >> 63 == 0)
            continue;
        runtime_regions++;
        if (expect_virtual_map) {
            // Runtime regions must follow one another upwards, less than 2 MiB apart. One of 16
            // pages mapped at 0x20000000 moves `next_virtual` to 0x20010000.
            EXPECT_TRUE(mapped >= next_virtual && mapped < next_virtual + 2ull * MiB)
                << hex(mapped);
            EXPECT_EQ(mapped % 0x10000, physical % 0x10000);
            next_virtual = mapped + number_at(region, 24, 8) * 0x1000;
        } else {
            EXPECT_EQ(mapped, physical);
        }
    }
    // Without a runtime region the loop would have compared nothing.
    EXPECT_GT(runtime_regions, 0);
}

std::vector<bytes> UefiTest::descriptors() const {
    const uint32_t record = table(memory_map_guid), stride = ram.word(record + 4);
    std::vector<bytes> regions;
    for (uint32_t offset = 0; offset < ram.word(record); offset += stride)
        regions.push_back(ram.read(record + 24 + offset, stride));
    return regions;
}

// Of the one region that holds the whole range; 0 if none does.
uint32_t UefiTest::type_of(uint32_t start, uint32_t size) const {
    for (const bytes& region : descriptors()) {
        const uint64_t first = number_at(region, 8, 8);
        if (first <= start && start + size <= first + number_at(region, 24, 8) * 0x1000)
            return word_at(region, 0);
    }
    // Equals neither `loader_data` nor `acpi_reclaim`, so a range that is split between regions
    // fails the callers' checks.
    return 0;
}

std::vector<std::string> UefiTest::messages() const {
    const std::string prefix = "EFI stub: ";
    std::vector<std::string> found;
    std::istringstream lines(report.text);
    for (std::string line; std::getline(lines, line);) {
        if (const size_t at = line.find(prefix); at != std::string::npos)
            found.push_back(line.substr(at + prefix.size()));
    }
    return found;
}

uint32_t UefiTest::table(const std::string& guid) const {
    for (const std::string& line : report.all("table")) {
        if (line.starts_with(guid))
            return std::stoul(line.substr(guid.size()), nullptr, 0);
    }
    // This is below the RAM, so reading a missing table throws.
    return 0;
}

bytes UefiTest::property(const char* path, const char* name) const {
    const bytes tree = ram.read(report.number("r2"), 2 * MiB);
    int length = 0;
    // A missing node gives a negative offset, for which `fdt_getprop` returns null as it does for
    // a missing property. Both end as empty bytes.
    const void* value = fdt_getprop(tree.data(), fdt_path_offset(tree.data(), path), name, &length);
    return value != nullptr ? bytes_at(value, length) : bytes();
}

bytes UefiTest::initrd() const {
    const uint32_t base = ram.word(table(initrd_guid)), size = ram.word(table(initrd_guid) + 4);
    EXPECT_EQ(type_of(base, size), loader_data);
    return ram.read(base, size);
}

bytes UefiTest::seed() const {
    EXPECT_EQ(type_of(table(seed_guid), 4), acpi_reclaim);
    return ram.read(table(seed_guid) + 4, ram.word(table(seed_guid)));
}

std::pair<std::vector<logged_event>, std::vector<logged_event>> UefiTest::events() const {
    // The record holds the size of the log at 0, the size of the final events already in that log
    // at 4, a version at 8 and the log itself from 9.
    const uint32_t record = table(event_log_guid);
    EXPECT_EQ(ram.read(record + 8, 1), bytes{2});
    const bytes log = ram.read(record + 9, ram.word(record));
    std::vector<logged_event> copied, later;
    // The first entry has the older form with one 20-byte digest: 32 bytes, of which the last 4
    // give the size of the data behind them.
    for (size_t at = 32 + word_at(log, 28); at != log.size();) // Overshooting throws.
        copied.push_back(take_event(log, at));

    const bytes final_events = ram.read(table(final_events_guid), 0x2000);
    size_t at = 16;
    for (uint32_t i = 0; i < word_at(final_events, 8); i++) {
        // Has to be asked before `take_event` moves `at`. Events that were copied are still
        // parsed, because that is how the next one is found.
        const bool was_copied = at < 16 + ram.word(record + 4);
        const logged_event event = take_event(final_events, at);
        if (!was_copied)
            later.push_back(event);
    }
    return {copied, later};
}

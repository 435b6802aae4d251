/*
 * Boots the kernel from EDK2 and U-Boot and compares what the stub printed, what the probe
 * reported and what lies in RAM with what each setup should give. A test first writes its files,
 * sets `devices` and adds launcher steps, then boots, then reads the results; the boot itself
 * already checks the parts common to all hand-offs. `Edk2` and `UBoot` are one fixture under two
 * names, so the firmware is chosen by the boot method that a test calls. In tests with several
 * steps, a start that fails returns to the launcher, which goes on to the next step.
 */
#include "efi/uefi/devices.h"
#include "tests/boot/uefi.h"

#include <filesystem>

using testing::Contains;

namespace {

using enum launcher_action;
using Edk2 = UefiTest;
using UBoot = UefiTest;

constexpr uefi::guid seed_vendor =
    uefi::make_guid(0x1ce1e5bc, 0x7ceb, 0x42f2, 0x81e5, 0x8aadf180f57b);

bytes c_string(const std::string& text) {
    return text_bytes(text) + bytes(1);
}

void write_tree(const std::string& file, const std::string& model) {
    write_file(file, compile_tree("model = \"" + model + "\";"));
}

// A tagged event in PCR 9.
MATCHER_P3(Measures, tag, text, data, "") {
    // The event's data describes what was measured: the tag, the length of the text with its zero
    // byte (13 for "Selko initrd") and the text. The digest is that of the measured bytes, which
    // the event doesn't contain.
    return arg.pcr == 9 && arg.type == 6 &&
           arg.data == le(tag) + le(c_string(text).size()) + c_string(text) &&
           arg.sha256 == sha256(data);
}

auto measures_options(std::u16string_view options) {
    return Measures(0x8f3b22ed, "LOADED_IMAGE::LoadOptions", utf16_bytes(options) + bytes(2));
}

TEST_F(Edk2, BootsAndServesRuntimeCalls) {
    boot_edk2("console=ttyAMA0 a=\"b c\"");
    EXPECT_THAT(messages(),
                ElementsAre("Booting Selko Kernel...", "Entering in SVC mode with MMU enabled",
                            "Using DTB from configuration table", "Exiting boot services..."));
    EXPECT_EQ(property("/chosen", "bootargs"), c_string("console=ttyAMA0 a=\"b c\""));
    // An address from 0x20000000 up shows that the call went through the virtual map.
    EXPECT_THAT(report["runtime call"], testing::ContainsRegex(" at 0x2[0-9a-f]{7} gave [A-Z]"));
    for (const char* absent : {initrd_guid, seed_guid, event_log_guid, screen_guid})
        EXPECT_EQ(table(absent), 0);
}

TEST_F(Edk2, BootsAFullSizeKernelFromADisk) {
    // Replaces the small image from the fixture's constructor, so it must come before the boot
    // copies "selko.img" to the disk.
    write_file("selko.img", pack_image(probe_kernel(full_kernel_size), "0x5b9d8"));
    boot_edk2_disk("selko.img");
    EXPECT_EQ(report["own bytes"], "25789624, intact");
    EXPECT_EQ(report["command line"], "(none)");
}

TEST_F(Edk2, OptionsAct) {
    write_file("disk", bytes(100));
    devices = "-initrd disk";
    boot_edk2("quiet noinitrd");
    EXPECT_THAT(messages(), IsEmpty());
    EXPECT_EQ(table(initrd_guid), 0);

    // With `novamap` the virtual addresses stay equal to the physical ones, and `boot` must check
    // for that instead.
    expect_virtual_map = false;
    boot_edk2("efi=debug,novamap");
    EXPECT_THAT(messages(),
                Contains("DEBUG: image addr == 0x40008000, reserve_addr == 0x40003000"));
    EXPECT_THAT(report.all("runtime call"), IsEmpty()) << "the firmware's pointers stay physical";
}

TEST_F(Edk2, SurvivesAMissingTreeAndThenLoadsFilesByName) {
    const bytes first = sample_code(5001), second(70000, 2);
    run_command("mkdir boot");
    write_tree("boot/board.dtb", "by name");
    write_file("first", first);
    write_file("second", second);
    files = "boot first second";
    add_step(start_image, u"selko.img", u"quiet dtb=absent.dtb");
    // The files are named in three ways: bare, with slashes and with a backslash. Both `initrd=`
    // files must arrive, joined in the order given.
    add_step(start_image, u"selko.img", u"quiet initrd=first dtb=/boot/board.dtb initrd=\\second");
    boot_edk2_disk("launcher.efi");

    EXPECT_THAT(messages(), ElementsAre("ERROR: Failed to open file: absent.dtb",
                                        "ERROR: Failed to load device tree!",
                                        "ERROR: Failed to update FDT and exit boot services"));
    EXPECT_EQ(report["image returned"], "0x80000001");
    EXPECT_EQ(report["entered at"], "0x40008000") << "the first window was given back";
    EXPECT_EQ(property("/", "model"), c_string("by name"));
    EXPECT_EQ(initrd(), first + second);
}

TEST_F(Edk2, AFolderIsNotReadAsAFile) {
    run_command("mkdir d");
    write_tree("d/board.dtb", "in a folder");
    files = "d";
    // A folder can be opened but not read as a file. For the tree that ends the start with an
    // error, so the next step gets its turn; for the RAM disk it is reported, and the kernel
    // starts without one.
    add_step(start_image, u"selko.img", u"quiet dtb=/d");
    add_step(start_image, u"selko.img", u"quiet initrd=d");
    boot_edk2_disk("launcher.efi");

    EXPECT_THAT(messages(),
                ElementsAre("ERROR: Failed to read file", "ERROR: Failed to load device tree!",
                            "ERROR: Failed to update FDT and exit boot services",
                            "ERROR: Failed to read file",
                            "ERROR: Failed to load initrd: 0x80000001"));
    EXPECT_EQ(report["image returned"], "0x80000001");
    EXPECT_EQ(table(initrd_guid), 0);
}

TEST_F(Edk2, LoadsATreeByDevicePath) {
    run_command("mkdir boot");
    write_tree("boot/other.dtb", "by path");
    // Slot 9 is what `Pci(0x9,0x0)` names, while the boot disk is at 8. The tree isn't on the boot
    // disk, so finding it shows that the device path was followed.
    add_disk("boot", 9);
    add_step(start_image, u"selko.img", u"dtb=PciRoot(0x0)/Pci(0x9,0x0)/\\boot\\other.dtb");
    boot_edk2_disk("launcher.efi");
    EXPECT_THAT(messages(), Contains("Using DTB from command line"));
    EXPECT_EQ(property("/", "model"), c_string("by path"));
}

TEST_F(Edk2, SecureBootIgnoresTreeFiles) {
    constexpr uefi::guid global =
        uefi::make_guid(0x8be4df61, 0x93ca, 0x11d2, 0xaa0d, 0x00e098032b8c);
    constexpr uefi::guid database =
        uefi::make_guid(0xd719b2cb, 0x3d3a, 0x4596, 0xa3bc, 0xdad00e67656f);
    // 0x01 + 0x02 + 0x04 + 0x20, the four attributes passed to `sbvarsign` below. The signature
    // covers them, so the two must agree.
    constexpr uint32_t authenticated = 0x27;
    run_command(R"(
        openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=test -keyout key -out cert &&
        openssl x509 -in cert -outform der -out cert.der &&
        sbsiglist --owner 11111111-2222-3333-4444-555555555555 --type x509 --output list cert.der &&
        for name in db KEK PK; do
            sbvarsign --key key --cert cert --output $name $name list --attr \
                NON_VOLATILE,BOOTSERVICE_ACCESS,RUNTIME_ACCESS,TIME_BASED_AUTHENTICATED_WRITE_ACCESS
        done &&
        sbsign --key key --cert cert --output signed.img selko.img)");
    write_tree("board.dtb", "unsigned");
    files = "db KEK PK signed.img board.dtb";
    add_step(set_variable, u"db", u"db", database, authenticated);
    add_step(set_variable, u"KEK", u"KEK", global, authenticated);
    // Enrolling PK puts Secure Boot into force, so it comes after the other keys. The launcher is
    // unsigned too, but was started before that.
    add_step(set_variable, u"PK", u"PK", global, authenticated);
    add_step(start_image, u"selko.img");
    add_step(start_image, u"signed.img", u"dtb=board.dtb");
    boot_edk2_disk("launcher.efi");

    EXPECT_EQ(report["image returned"], "0x8000000f") << "the unsigned image is denied";
    EXPECT_THAT(messages(), testing::IsSupersetOf({"UEFI Secure Boot is enabled.",
                                                   "ERROR: Ignoring DTB from command line.",
                                                   "Using DTB from configuration table"}));
    EXPECT_NE(property("/", "model"), c_string("unsigned"));
}

TEST_F(Edk2, MeasuresTheOptionsAndAnOfferedRamDisk) {
    const bytes disk = sample_code(300001);
    write_file("disk", disk);
    devices = "-initrd disk";
    add_tpm();
    boot_edk2("measure me");
    EXPECT_EQ(initrd(), disk);
    EXPECT_THAT(messages(), Contains("Measured initrd data into PCR 9"));

    const auto [copied, later] = events();
    // EDK2 adds "initrd=initrd" when QEMU offers a RAM disk. The options are measured before the
    // stub fetches the log and the RAM disk after it, so one is last in `copied` and the other
    // first in `later`.
    EXPECT_THAT(copied.back(), measures_options(u"measure me initrd=initrd"));
    EXPECT_THAT(later.at(0), Measures(0x8f3b22ec, "Selko initrd", disk));

    // The TPM's own record of what it was sent: TPM2_PCR_Extend of PCR 9, with that digest.
    std::string traffic = read_text("tpm/log"), digest;
    // The log breaks its hex dump with spaces and line ends, which would split the digest.
    std::erase_if(traffic, isspace);
    for (const uint8_t byte : copied.back().sha256)
        digest += {"0123456789ABCDEF"[byte / 16], "0123456789ABCDEF"[byte % 16]};
    // 00000182 is the command, 00000009 the PCR and 000B the number of SHA-256.
    EXPECT_THAT(traffic, testing::ContainsRegex("0000018200000009[0-9A-F]*000B" + digest));
}

TEST_F(Edk2, SeedJoinsRandomNumbersAndAVariableThatIsThenGone) {
    const bytes stored = text_bytes("sixteen old bytes");
    write_file("stored", stored);
    files = "stored";
    devices = "-device virtio-rng-pci,rng=source -object rng-random,id=source,filename=entropy";
    write_file("entropy", bytes(MiB, 0x5e));
    add_step(set_variable, u"stored", u"RandomSeed", seed_vendor, 7);
    // The first start fails after it has installed its seed, which the second takes over. Had the
    // variable stayed, its bytes would be there twice.
    add_step(start_image, u"selko.img", u"dtb=absent");
    add_step(start_image, u"selko.img");
    boot_edk2_disk("launcher.efi");
    // A start puts 32 random bytes before what it finds. The first makes 32 + 17 = 49 bytes of the
    // variable, the second 32 + 49 = 81, which is 64 bytes from "entropy" and then the variable's
    // 17.
    EXPECT_EQ(seed(), bytes(64, 0x5e) + stored);
}

TEST_F(Edk2, PciBridgeStopsMasteringOnlyOnRequest) {
    devices = "-device pci-bridge,id=bridge,chassis_nr=1 -device virtio-rng-pci,bus=bridge,addr=1"
              " -trace pci_cfg_write -D trace";
    for (const bool requested : {false, true}) {
        boot_edk2(requested ? "efi=disable_early_pci_dma" : "");
        // Offset 4 is the PCI command register, and its last write shows the state that was left
        // behind. Bit 2, of value 4, permits bus mastering: 0x7 has it set, 0x3 has it clear.
        const std::string last_command =
            run_command("grep 'pci-bridge .* @0x4 <-' trace | tail -n 1 | sed 's/.*<-//'");
        EXPECT_EQ(std::stoul(last_command, nullptr, 0) & 4, requested ? 0 : 4);
    }
}

TEST_F(Edk2, GraphicsModeFollowsTheOption) {
    const struct {
        std::string request;
        uint32_t width, height;
    } cases[] = {
        {"mode=0", 640, 480}, {"1024x768-bgr", 1024, 768}, {"auto", 1024, 768}, {"list", 800, 600}};
    devices = "-device ramfb";
    for (const auto& c : cases) {
        // For "list" the key must come after the prompt, so the command watches "console" and then
        // sends a line end with `echo`. It stops waiting after 100 seconds, before the 120 that
        // `boot_qemu` allows the guest.
        boot_edk2("video=efifb:" + c.request,
                  c.request != "list"
                      ? "true"
                      : "timeout 100 sh -c 'until grep -q \"Press any key\" console;"
                        " do sleep 0.1; done'; touch pressed; echo");
        const bytes record = ram.read(table(screen_guid), 64);
        // The address can't be known beforehand, so it is taken from the record and then looked up
        // among the probe's memory lines, where it must be reserved.
        const uint32_t base = word_at(record, 0x18);
        // At 800x600 a line takes 800 * 4 = 3200 bytes and the screen 1920000. The eight single
        // bytes are pairs of size and position for red, green, blue and the unused bits, so blue
        // is at bit 0 and red at bit 16.
        EXPECT_EQ(record, bytes(15) + bytes{0x70} + bytes(2) + le(c.width, 2) + le(c.height, 2) +
                              le(32, 2) + words({base, c.width * c.height * 4, 0}) +
                              le(c.width * 4ul, 2) + bytes({8, 16, 8, 8, 8, 0, 8, 24}) +
                              words({0, 1, 1, 0}) + bytes(2))
            << c.request;
        EXPECT_THAT(report.all("memory"),
                    Contains(testing::MatchesRegex(hex(base) + "-.* reserved")));
    }

    // `report` holds the last boot alone, which is the one with "list".
    EXPECT_THAT(report.text, HasSubstr("Mode   1 * : Resolution 800x600-bgr\n"));
    EXPECT_THAT(report.text, Not(HasSubstr("ERROR")));
    using std::filesystem::last_write_time;
    EXPECT_LT(last_write_time("console") - last_write_time("pressed"), std::chrono::seconds(8))
        << "the key ended the wait, not the timer";
}

TEST_F(Edk2, DisplayWithoutAFramebufferGivesNoRecord) {
    // This device gives the firmware graphics output, but no linear framebuffer that a kernel
    // could draw to.
    devices = "-device virtio-gpu-pci";
    // One display cannot show whether the stub knows the console's mark, so look for that here.
    add_step(require_protocol, {}, {}, uefi::console_out_device_guid);
    add_step(require_protocol, {}, {}, uefi::graphics_output_protocol::id);
    add_step(start_image, u"selko.img");
    boot_edk2_disk("launcher.efi");
    EXPECT_EQ(table(screen_guid), 0);
}

TEST_F(UBoot, HandsOverRamDiskSeedAndEventLog) {
    const bytes disk = sample_code(70001);
    write_file("disk", disk);
    files = "disk";
    devices = "-device virtio-rng-pci";
    add_tpm();
    // The RAM disk is a file on the boot disk, so nothing is added to the options, and the
    // measured text is exactly what was passed.
    boot_u_boot("selko.img", "a initrd=disk");
    EXPECT_EQ(report["mode"], "supervisor");
    EXPECT_EQ(report["command line"], "a initrd=disk");
    EXPECT_EQ(initrd(), disk);
    EXPECT_EQ(seed().size(), 32);
    EXPECT_THAT(events().first.back(), measures_options(u"a initrd=disk"));
}

TEST_F(UBoot, RuntimePropertiesCanForbidTheVirtualMap) {
    add_step(forbid_virtual_map);
    add_step(start_image, u"selko.img");
    // Makes `boot` demand virtual addresses equal to the physical ones, which is the whole check
    // here.
    expect_virtual_map = false;
    boot_u_boot("launcher.efi", "a");
}

TEST_F(UBoot, InHypMode) {
    // QEMU merges this with the earlier "-M virt", and the guest then has HYP mode.
    devices = "-M virtualization=on";
    boot_u_boot("selko.img", "a");
    EXPECT_THAT(messages(), Contains("Entering in HYP mode with MMU enabled"));
    EXPECT_EQ(report["mode"], "HYP");
}

TEST_F(UBoot, WithTheMmuOff) {
    add_step(turn_mmu_off);
    add_step(start_image, u"selko.img");
    for (const std::string mode : {"SVC", "HYP"}) {
        // Assigning also drops the disk that the previous `boot_u_boot` appended; otherwise the
        // second boot would have two drives with the id "disk8". `steps` is kept, so the MMU is
        // turned off in both boots.
        devices = mode == "HYP" ? "-M virtualization=on" : "";
        boot_u_boot("launcher.efi", "a");
        EXPECT_THAT(messages(), Contains("Entering in " + mode + " mode with MMU disabled"));
        EXPECT_EQ(report["mode"], mode == "HYP" ? "HYP" : "supervisor");
    }
}

} // namespace

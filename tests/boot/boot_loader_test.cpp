// The road from a boot loader. The probe itself fails a boot unless r0 is 0, the MMU and the data
// cache are off and its bytes are intact.
#include "tests/boot/qemu.h"

namespace {

constexpr uint32_t machine_number = 0x1234, user_mode = 0x10, fiq_mode = 0x11;

bytes tag_list() {
    return words({2, 0x54410001, 0, 0});
}

bytes tree_with_memory(uint32_t base) {
    return compile_tree(R"(memory { device_type = "memory"; reg = <)" + hex(base) +
                        " 0x4000000>; };");
}

// A boot through our own small loader. The 64 MiB from `area` on are filled with a pattern, and
// afterwards only what belongs to the start-up code may differ from it.
struct BootLoader : testing::Test {
    std::string board = "-M none -cpu cortex-a15";
    guest_ram ram = {0, 4096ull * MiB};
    uint32_t area = 0x40000000;
    uint32_t destination = 0x40008000;
    uint32_t loader = 0x100000; // At address 0 it also serves as the debug monitor.
    uint32_t entry_control = 0; // 0 keeps the mode of the reset.
    bytes r2_block;
    bytes kernel = probe_kernel();
    linked_image image = link_image(make_payload(kernel));

    void use_kernel_of(uint32_t size) {
        kernel = probe_kernel(size);
        image = link_image(make_payload(kernel, "--check=crc32 --arm --lzma2=preset=0"));
    }

    void use_hyp_board(const std::string& options = "") {
        board = "-M virt,virtualization=on" + options + " -cpu cortex-a15";
        ram = {0x40000000, 512ull * MiB};
        area = 0x48000000, destination = 0x48008000, loader = 0x50000000;
    }

    probe_report boot(uint32_t base, bool moves) {
        SCOPED_TRACE("image at " + hex(base));
        const uint32_t r2 = r2_block.empty() ? 0 : loader + 0x1000;
        bytes program = read_built("boot_loader.bin");
        patch(program, program.size() - 16, words({machine_number, r2, entry_control, base}));

        bytes expected(64ul * MiB, 0xa5);
        patch(expected, base - area, image.file);
        ram.write(area, expected);
        ram.write(loader, program + bytes(0x1000 - program.size()) + r2_block);
        const std::string start =
            loader == 0 ? "" : " -device loader,cpu-num=0,addr=" + hex(loader);
        probe_report report = boot_qemu(ram, board + start);

        EXPECT_EQ(hex(report.number("entered at")), hex(destination));
        EXPECT_EQ(report["own bytes"], std::to_string(kernel.size()) + ", intact");
        EXPECT_EQ(report.number("r1"), machine_number);
        EXPECT_EQ(report.number("r2"), r2);
        EXPECT_EQ(report["IRQ and FIQ"], "masked");
        EXPECT_EQ(report["mode"],
                  board.find("virtualization") != board.npos ? "HYP" : "supervisor");
        EXPECT_EQ(ram.read(loader + 0x1000, r2_block.size()), r2_block);
        check_memory(base, moves, expected);
        return report;
    }

    void check_memory(uint32_t base, bool moves, bytes& expected) const {
        const bytes actual = ram.read(area, expected.size());
        const auto allow = [&](uint32_t start, uint32_t end) {
            std::copy_n(&actual.at(start - area), end - start, &expected.at(start - area));
        };

        if (moves) {
            const uint32_t source = (base + image["check_overlap_and_relocate"]) & ~31;
            const uint32_t copy = (destination + kernel.size() + 0x900) & ~0xff;
            allow(base + image["bss_end"], base + image["stack_end"]);
            patch(expected, copy - area,
                  slice(image.file, source - base, image.file.size() - (source - base)));
            base += copy - source;
        }
        allow(base + image["data_start"], base + image["stack_end"] + 0x10000);
        allow(destination - 0x4000, destination + kernel.size());

        if (std::memcmp(actual.data(), expected.data(), actual.size()) != 0) {
            const auto first = std::mismatch(actual.begin(), actual.end(), expected.begin()).first;
            ADD_FAILURE() << "RAM differs at " << hex(area + (first - actual.begin()));
        }
    }
};

struct EachProcessor : BootLoader, testing::WithParamInterface<const char*> {};

TEST_P(EachProcessor, BootsInPlaceAndAfterMoving) {
    board = std::string("-M none -cpu ") + GetParam();
    r2_block = tree_with_memory(area);
    boot(area + 16 * MiB, false);
    boot(area, true);
}

INSTANTIATE_TEST_SUITE_P(Qemu, EachProcessor,
                         testing::Values("arm946", "arm926", "sa1100", "sa1110", "ti925t", "pxa255",
                                         "pxa270", "arm1026", "arm1136", "arm1176", "arm11mpcore",
                                         "cortex-a8", "cortex-a9", "cortex-a7", "cortex-a15",
                                         "cortex-r5"));

TEST_F(BootLoader, PassesOnWhateverR2Holds) {
    EXPECT_EQ(boot(area + MiB, false)["r2 points to"], "nothing");
    r2_block = tag_list();
    EXPECT_EQ(boot(area + MiB, false)["r2 points to"], "a tag list");
    r2_block = tree_with_memory(area);
    EXPECT_EQ(boot(area + MiB, false)["r2 points to"], "a device tree");
}

TEST_F(BootLoader, MovesOnlyIfTheKernelReachesCodeThatStillRuns) {
    use_kernel_of(0x20000);
    const uint32_t base = destination + 0x20000 - image["fix_up_and_decompress"];
    boot(base, false);
    use_kernel_of(0x20001);
    boot(base, true);
}

TEST_F(BootLoader, MovesOnlyIfThePageDirectoryReachesTheHeap) {
    destination = area + 2 * MiB + 0x8000;
    r2_block = tree_with_memory(area + MiB);
    const uint32_t base = destination - 0x4000 - 0x10000 - image["stack_end"];
    boot(area, false);
    boot(base, false);
    boot(base + 4, true);
}

// With the kernel's end one byte past a multiple of 256, or one short, the gap is at its extremes.
TEST_F(BootLoader, CopyMayOverlapTheOriginal) {
    for (const uint32_t size : {0x20001, 0x200ff}) {
        use_kernel_of(size);
        boot((destination + size - 1 - image["fix_up_and_decompress"]) & ~3, true);
    }
    boot(destination, true);
}

TEST_F(BootLoader, RunsAtItsLinkAddress) {
    area = 0, destination = 0x8000, loader = 0x40000000;
    boot(0, true);
    destination = 2 * MiB + 0x8000;
    r2_block = tree_with_memory(2 * MiB);
    boot(0, false);
}

TEST_F(BootLoader, EnteredInUserOrFiqMode) {
    loader = 0;
    r2_block = tag_list();
    for (const uint32_t mode : {user_mode, fiq_mode}) {
        entry_control = mode;
        boot(area + MiB, false);
    }
}

TEST_F(BootLoader, EnteredInHypMode) {
    for (const char* interrupt_controller : {"", ",gic-version=3"}) {
        use_hyp_board(interrupt_controller);
        boot(area + MiB, false);
        boot(area + 0x7020, true);
    }
}

TEST_F(BootLoader, RunsOutsideTheCachedWindowAcrossAMegabyte) {
    area = 0x3e000000, destination = 0x40008000;
    r2_block = tree_with_memory(0x40000000);
    boot(0x3f000000 - image["fix_up_and_decompress"], false);
}

TEST_F(BootLoader, RamInTheTop256MiB) {
    area = 0xf0000000, destination = 0xf0008000;
    use_kernel_of(3 * MiB); // The copy lands beyond the two sections of the running code.
    boot(area + 0x10000, true);
}

TEST_F(BootLoader, LargestKernelThatTheBuildAccepts) {
    use_kernel_of(32 * MiB - 0x5000);
    boot(area + 0x10000, true);
}

TEST(QemuLoader, WithATagList) {
    write_file("image", pack_image(probe_kernel()));
    const probe_report report =
        boot_qemu({0, 128ull * MiB}, "-M integratorcp -cpu arm926 -audiodev none,id=a "
                                     "-global pl041.audiodev=a -kernel image");
    EXPECT_EQ(report.number("entered at"), 0x8000);
    EXPECT_EQ(report.number("r1"), 0x113);
    EXPECT_EQ(report["r2 points to"], "a tag list");
}

TEST(QemuLoader, WithATreeAndAFullSizeKernel) {
    write_file("image", pack_image(probe_kernel(full_kernel_size), "0x5b9d8"));
    const probe_report report =
        boot_qemu({0x40000000, 512ull * MiB}, "-M virt -cpu cortex-a15 -kernel image");
    EXPECT_EQ(report.number("entered at"), 0x40008000);
    EXPECT_EQ(report["own bytes"], "25789624, intact");
    EXPECT_EQ(report["r2 points to"], "a device tree");
}

} // namespace

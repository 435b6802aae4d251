// Whole boots, for what QEMU cannot show: the order of the steps, and what is cleaned.
#include "tests/cpu/machine.h"

namespace {

constexpr uint32_t kernel = 0x80008000, kernel_size = 0x3000, tree = 0x84000008;
constexpr uint32_t stack_size = 0x1000, heap_size = 0x10000;
// The first clean covers the unpacked kernel and the second the memory that the image itself
// wrote. A prime marks a routine that ran in the moved copy.
const std::string unpack =
    "decompress_payload clean_invalidate_caches clean_invalidate_caches disable_caches";
const std::string unpack_in_copy =
    "decompress_payload' clean_invalidate_caches' clean_invalidate_caches' disable_caches'";

// Starts are rounded down to a line and ends are exclusive. An empty range adds nothing, which
// lets a case leave a range out.
std::vector<uint32_t> lines_of(std::initializer_list<machine::range> ranges) {
    std::vector<uint32_t> lines;
    for (const auto& [start, end] : ranges) {
        for (uint32_t line = start & ~63; line < end; line += 64)
            lines.push_back(line);
    }
    return lines;
}

// This runs from the image's data through its stack to the end of the heap. Pass the distance for
// an image that has moved.
machine::range writable_memory(const machine& cpu, uint32_t moved = 0) {
    return {cpu.at("data_start") + moved, cpu.at("stack_end") + heap_size + moved};
}

// How far an image at `base` moves when a kernel of that size is in its way.
uint32_t distance_moved(const linked_image& image, uint32_t base, uint32_t size) {
    return ((kernel + size + 0x900) & ~0xff) - ((base + image["check_overlap_and_relocate"]) & ~31);
}

struct Sequence : testing::Test {
    const linked_image image = image_with_kernel(kernel_size);
    const std::vector<std::string> steps = {"enable_caches", "clean_invalidate_caches",
                                            "decompress_payload", "disable_caches"};

    // The kernel begins with a stop_instruction, so pc shows its entry address before any of it
    // has run. The mask 5 covers bit 0, the MMU, and bit 2, the data cache; both must be off in
    // either control register.
    static void expect_kernel_entered(machine& cpu, uint32_t machine_number) {
        EXPECT_EQ(hex(cpu.pc), hex(kernel));
        EXPECT_THAT((std::array{cpu.reg(0), cpu.reg(1), cpu.reg(2)}),
                    ElementsAre(0, machine_number, tree));
        EXPECT_EQ(cpu.read(kernel, kernel_size), stopping_kernel(kernel_size));
        EXPECT_EQ(cpu.cp15["SCTLR"] & 5, 0);
        EXPECT_EQ(cpu.cp15["HSCTLR"] & 5, 0);
        EXPECT_TRUE(cpu.wrote_everything_back());
    }

    // r0 keeps its junk from the constructor, so the zero expected at the kernel has to come from
    // the image. Unless a test writes a tree first, r2 points at filler bytes.
    void boot(machine& cpu) const {
        cpu.watch(steps, cpu.base);
        cpu.set_reg(1, 0x113);
        cpu.set_reg(2, tree);
        EXPECT_TRUE(cpu.run(cpu.base));
        expect_kernel_entered(cpu, 0x113);
    }
};

TEST_F(Sequence, CachesWaitOnlyWhileThePageDirectoryCouldHitTheImage) {
    // At the last base, bss_end plus 1 MiB lies 8 bytes above the page directory at low_kernel -
    // 0x4000, and the caches may go on at once; 4 bytes higher they have to wait. At the other
    // limit decide_on_caches lies exactly at the kernel address, and 4 bytes lower is too low.
    const uint32_t headroom = image["bss_end"] + MiB + 0x4000 - 8;
    const uint32_t low_kernel = 0x88008000; // so that the image can lie far below in its 128 MiB
    const bytes memory = compile_tree(R"(m { device_type = "memory"; reg = <0x88000000 1>; };)");
    const std::pair<uint32_t, bool> cases[] = {
        {low_kernel - image["decide_on_caches"], true},
        {low_kernel - image["decide_on_caches"] - 4, false},
        {low_kernel - headroom + 4, false},
        {low_kernel - headroom, true},
    };
    for (const auto& [base, at_once] : cases) {
        machine cpu(image, base);
        cpu.write(tree, memory);
        cpu.set_reg(2, tree);
        cpu.watch({"enable_caches", "check_overlap_and_relocate"}, base);
        EXPECT_TRUE(cpu.run(base));
        EXPECT_EQ(cpu.pc, low_kernel);
        // The first recorded name decides: if check_overlap_and_relocate comes before
        // enable_caches, the caches waited.
        EXPECT_EQ(cpu.calls.starts_with("enable_caches"), at_once) << hex(base);
    }
}

TEST_F(Sequence, UnpacksInPlaceWhenNothingOverlaps) {
    machine cpu(image, 0x81000004); // Neither the image nor its stack end is 8-aligned.
    boot(cpu);
    EXPECT_EQ(cpu.calls, "enable_caches " + unpack);
    EXPECT_EQ(cpu.output, "Uncompressing Selko... done, booting the kernel.\n");
    EXPECT_EQ(cpu.lines, lines_of({{kernel, kernel + kernel_size}, writable_memory(cpu)}));
    // The stack end is 4 past a multiple of 8, so the stack pointer has to start 4 lower to be
    // aligned.
    EXPECT_EQ(cpu.reg(13), cpu.at("stack_end") - 4);
}

TEST_F(Sequence, CleansItsCopyBeforeRunningIt) {
    // The image starts inside the 0x3000 bytes that the kernel will fill, so it has to move before
    // it unpacks.
    const uint32_t base = kernel + 0x1000, moved = distance_moved(image, base, kernel_size);
    machine cpu(image, base);
    // boot watches the original addresses as well, so calls shows where the work passes from the
    // original to the copy.
    cpu.watch(steps, base + moved, "'");
    boot(cpu);
    EXPECT_EQ(cpu.calls, "enable_caches clean_invalidate_caches " + unpack_in_copy);
    // The first range is the copy, from its lowest address to its stack end. It must be cleaned
    // before the jump, since instruction fetches would otherwise miss what the data cache still
    // holds.
    EXPECT_EQ(cpu.lines, lines_of({{kernel + kernel_size + 0x900, cpu.at("stack_end") + moved},
                                   {kernel, kernel + kernel_size},
                                   writable_memory(cpu, moved)}));
}

TEST_F(Sequence, LeavesNothingDirtyInTheDataCache) {
    // These cover the ways of cleaning that the machine plays: by line on cortex_a15, test_clean
    // on arm926 and clean_d on the other two. The check itself is in expect_kernel_entered.
    constexpr uint32_t arm926 = 0x41069265, fa526 = 0x66015261, arm1136 = 0x4117b363;
    const uint32_t bases[] = {
        kernel + kernel_size + 4, // stays, where the kernel's BSS will be
        kernel + 0x1000,          // moves with the caches on
        kernel - 0x8000,          // moves with the caches off
    };
    for (const uint32_t midr : {cortex_a15, arm926, fa526, arm1136}) {
        for (const uint32_t base : bases) {
            SCOPED_TRACE(hex(midr) + " at " + hex(base));
            machine cpu(image, base, midr);
            boot(cpu);
        }
    }
}

TEST_F(Sequence, TurnsTheCachesOnInTheCopyAndTakesTheHypStubAlong) {
    const uint32_t base = 0x80000000, moved = distance_moved(image, base, kernel_size);
    machine cpu(image, base);
    cpu.cpsr = hyp_mode;
    cpu.watch(steps, base + moved, "'");
    boot(cpu);
    // The clean in the original runs with the caches off, so it adds nothing to the lines below.
    // The caches go on only in the copy.
    EXPECT_EQ(cpu.calls, "clean_invalidate_caches enable_caches' " + unpack_in_copy);
    EXPECT_EQ(cpu.lines, lines_of({{kernel, kernel + kernel_size}, writable_memory(cpu, moved)}));
    // The stub's vectors have to follow the image, or the later calls would enter the table at the
    // old place, which the kernel may overwrite.
    EXPECT_THAT(cpu.trace, HasSubstr("hvc HVBAR=" + hex(cpu.at("hyp_stub_table") + moved)));
    EXPECT_THAT(
        cpu.trace,
        testing::EndsWith("hvc HVBAR=" + hex(cpu.at("hyp_kernel_entry_table") + moved) + " hvc"));
    EXPECT_EQ(cpu.cpsr & 0x1f, hyp_mode);
    EXPECT_EQ(cpu.spsr[hyp_mode], 0x1d3) << "it worked in supervisor mode with A, I and F masked";
}

TEST_F(Sequence, OnlyUserModeCallsTheDebugMonitor) {
    for (const uint32_t entry : {user_mode, supervisor_mode, 0x100 | supervisor_mode}) {
        machine cpu(image, 0x81000000);
        cpu.cpsr = entry;
        boot(cpu);
        // A user mode program cannot raise its own mode by writing cpsr, so the svc has to come
        // before the first SCTLR access.
        EXPECT_EQ(cpu.trace.starts_with("svc:0x123456:0x17 SCTLR"), entry == user_mode);
        EXPECT_EQ(cpu.cpsr, (entry & 0x100) | 0xd3);
    }
}

TEST_F(Sequence, EntryFromTheEfiStub) {
    // The odd size makes the tree end at 0x84000201, one byte into a line. The line at 0x84000200
    // must therefore be cleaned as well, which makes nine lines from 0x84000000.
    constexpr uint32_t base = 0x90000000, tree_size = 0x1f9;
    const std::string first_clean = "by_line drain inv_i drain prefetch ";
    // Bit 0 of control means that the MMU is on at entry. In the third case HSCTLR gains bit 5
    // first, then loses bit 30 to become 0x1025, and finally loses bits 0 and 2, which leaves
    // 0x1020.
    const struct {
        uint32_t mode, control;
        std::string trace_start, trace_end;
    } cases[] = {
        {supervisor_mode, 0x25, first_clean + "by_line", "prefetch"},
        {supervisor_mode, 0x20, first_clean + "drain", "prefetch"},
        {hyp_mode, 0x40001005,
         "HSCTLR=0x40001025 isb " + first_clean +
             "HSCTLR=0x1025 HVBAR=" + hex(base + image["hyp_kernel_entry_table"]) + " isb by_line",
         "prefetch hvc HSCTLR=0x1020 isb"},
        {hyp_mode, 0,
         "HSCTLR=0x20 isb " + first_clean + "HVBAR=" + hex(base + image["hyp_stub_table"]),
         "hvc HVBAR=" + hex(base + image["hyp_kernel_entry_table"]) + " hvc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hex(c.mode) + " " + hex(c.control));
        const bool mmu_on = (c.control & 1) != 0;
        machine cpu(image, base);
        cpu.cpsr = c.mode;
        // The exclusive or gives the other of the two modes, so code that took the mode from the
        // SPSR would choose the wrong path.
        cpu.spsr[supervisor_mode] = c.mode ^ supervisor_mode ^ hyp_mode; // stale, and misleading
        cpu.cp15["SCTLR"] = 0x20;
        // In HYP mode this leaves SCTLR at 0x20, so the two control registers differ.
        cpu.cp15[c.mode == hyp_mode ? "HSCTLR" : "SCTLR"] = c.control;
        cpu.watch(steps, base);
        cpu.set_reg(0, kernel);
        cpu.set_reg(1, tree);
        cpu.set_reg(2, tree_size);
        EXPECT_TRUE(cpu.call("startup_from_efi_stub"));

        expect_kernel_entered(cpu, 0xffffffff);
        EXPECT_EQ(cpu.cpsr, c.mode == hyp_mode ? 0x1da : supervisor_mode);
        // With the MMU on, the caches are used as they were found and enable_caches must not run.
        EXPECT_EQ(cpu.calls, "clean_invalidate_caches clean_invalidate_caches " +
                                 std::string(mmu_on ? "" : "enable_caches ") + unpack);
        EXPECT_THAT(cpu.trace, testing::StartsWith(c.trace_start));
        EXPECT_THAT(cpu.trace, testing::EndsWith(c.trace_end));
        // The code from 0x1000 on is cleaned in all four cases, but the tree only with the MMU on,
        // since the second clean finds the caches off otherwise.
        EXPECT_EQ(cpu.lines,
                  lines_of({{base + 0x1000, cpu.at("hyp_stub_table") + 36},
                            mmu_on ? machine::range(tree, tree + tree_size) : machine::range(),
                            {kernel, kernel + kernel_size},
                            writable_memory(cpu)}));
        // The 16 KiB below the kernel may be written only if a page directory is made, which
        // happens when the MMU was off.
        EXPECT_TRUE(cpu.wrote_only(
            {{kernel - (mmu_on ? 0 : 0x4000), kernel + kernel_size}, writable_memory(cpu)}));
    }
}

// The two deep roads are the walk of a device tree and the decoder. Neither recurses on its input.
TEST_F(Sequence, StackIsDeepEnough) {
    machine cpu(image, 0x81000000);
    cpu.write(tree, compile_tree(R"(chosen { selko,usable-memory-range = <0x80000000 0x1000000>; };
        bus { bus { m { device_type = "memory"; reg = <0x70000000 0x20000000>; }; }; };)"));
    boot(cpu);
    // r13 starts with junk far above this stack, so lowest_sp is not spoiled by the time before
    // the stack is set up.
    const uint32_t used = cpu.at("stack_end") - cpu.lowest_sp;
    std::cout << "The deepest use of the stack is " << used << " bytes.\n";
    // The lower bound catches a measurement that saw no stack use, and the upper one keeps the
    // depth below 1024 of the 4096 bytes.
    EXPECT_GT(used, 64);
    EXPECT_LT(used, stack_size / 4);
}

TEST_F(Sequence, HooksHaltWithTheirMessages) {
    const std::pair<std::string, std::string> cases[] = {
        {"__aeabi_uidiv", "Attempting division by 0!"},
        {"halt_on_buffer_overflow", "detected buffer overflow"},
    };
    for (const auto& [routine, message] : cases) {
        machine cpu(image, 0x81000000);
        // The empty list still watches the output routine, which is needed to collect the message.
        cpu.watch({}, cpu.base);
        // r1 is the divisor of __aeabi_uidiv.
        cpu.set_reg(1, 0);
        EXPECT_FALSE(cpu.call(routine));
        EXPECT_EQ(cpu.output, "\n\n" + message + "\n\n -- System halted");
    }
}

// The image lies on the kernel destination, so that the size word decides where it moves.
void expect_halt(const linked_image& image, const std::string& message) {
    const uint32_t base = kernel - 0x2000, word = word_at(image.file, image["size_word"]);
    // A size word above the limit counts as zero when the image chooses its new place. The same
    // rule here keeps the expected address of the copy right for damaged words.
    const uint32_t room = word <= 32 * MiB - 0x5000 ? word : 0;
    const uint32_t copy = base + distance_moved(image, base, room);
    machine cpu(image, base);
    // Only the copy's output routine is watched, so the message has to come from the image after
    // its move.
    cpu.watch({}, copy);
    cpu.set_reg(2, 0);
    EXPECT_FALSE(cpu.run(base));
    EXPECT_EQ(cpu.output, "Uncompressing Selko...\n\n" + message + "\n\n -- System halted");
    // The original's stack, the page directory with the room for the kernel, and the copy are the
    // only places it may write. A decoder that ran past the announced size would be caught here.
    EXPECT_TRUE(cpu.wrote_only({{cpu.at("bss_end"), cpu.at("stack_end")},
                                {kernel - 0x4000, kernel + room},
                                {copy + 0x1000, copy + image["stack_end"] + heap_size}}));
}

TEST(BadPayload, HaltsWithItsMessage) {
    const bytes code = stopping_kernel(kernel_size), good = make_payload(code);
    // The payload is copied on each call, so one damaged byte does not carry over into the next
    // case.
    const auto flipped = [&](size_t offset) {
        bytes payload = good;
        payload[offset] ^= 0x10;
        return payload;
    };
    const std::string corrupt = "XZ-compressed data is corrupt";
    const std::string unsupported =
        "Input was encoded with settings that are not supported by this XZ decoder";
    // The last case drops 12 bytes and appends the size again, so the size word is right while the
    // data before it is cut short.
    const std::pair<bytes, std::string> cases[] = {
        {flipped(0), "Input is not in the XZ format (wrong magic bytes)"},
        {make_payload(code, "--check=crc64"), unsupported},
        {make_payload(code, "--check=crc32 --x86 --lzma2"), unsupported},
        {flipped(60), corrupt},
        {slice(good, 0, good.size() - 12) + le(kernel_size), corrupt},
    };
    for (const auto& [payload, message] : cases)
        expect_halt(link_image(payload), message);
}

TEST(BadPayload, AnyFlippedBitOfTheSizeWordHalts) {
    const linked_image good = image_with_kernel(kernel_size);
    for (int bit = 0; bit < 32; bit++) {
        SCOPED_TRACE(bit);
        // A new copy for each round keeps the flips from adding up.
        linked_image image = good;
        // The shift binds first: bit 12 turns 0x3000 into 0x2000. Bits 25 to 31 push the word over
        // the limit in expect_halt, so the image then moves as for size zero.
        patch(image.file, image["size_word"], le(kernel_size ^ 1u << bit));
        expect_halt(image, "XZ-compressed data is corrupt");
    }
}

} // namespace

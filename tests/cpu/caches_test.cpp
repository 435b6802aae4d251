/*
 * Calls the image's cache routines on a played processor and compares the coprocessor operations
 * they perform, word for word, with expected traces. Caches::operate does the common work: it
 * loads r4, empties the trace, calls the routine and checks the registers that must survive, and
 * clean wraps it for an address range. The tests also look at the machine's other records, such as
 * loads, cleaned lines and stores. These add up over the life of a machine, so a test that counts
 * them takes a new machine or clears the record first.
 */
#include "tests/cpu/machine.h"

namespace {

constexpr uint32_t kernel = 0x80008000, directory = 0x80004000, code = 0x81000000;

struct Caches : testing::Test {
    const linked_image image = image_with_kernel();

    // Calls an operation, checks what it must preserve, and returns its trace.
    static std::string operate(machine& cpu, const std::string& operation, uint32_t r4 = kernel) {
        // r6 goes unchecked for enable_caches alone, and r10 and r11 are checked for
        // disable_caches alone.
        std::vector<int> preserved = {4, 5, 7, 8, 13};
        if (operation != "enable_caches")
            preserved.push_back(6);
        if (operation == "disable_caches")
            preserved.insert(preserved.end(), {10, 11});

        const auto values = [&] {
            std::map<int, uint32_t> result;
            for (const int number : preserved)
                result[number] = cpu.reg(number);
            return result;
        };
        // r4 is among the preserved registers, so it has to be set before the snapshot.
        cpu.set_reg(4, r4);
        cpu.trace = "";
        const auto before = values();
        EXPECT_TRUE(cpu.call(operation));
        EXPECT_EQ(values(), before) << operation;
        return cpu.trace;
    }

    static std::string clean(machine& cpu, uint32_t start, uint32_t end, uint32_t r4 = kernel) {
        cpu.set_reg(0, start);
        cpu.set_reg(1, end);
        return operate(cpu, "clean_invalidate_caches", r4);
    }
};

TEST_F(Caches, EveryRowDoesItsFamilysOperationsInOrder) {
    // SCTLR starts with A and TRE set for enable_caches, and with every bit for disable_caches.
    const std::string v4_on = "drain inv_tlb C2=0x80004000 C3=0xffffffff SCTLR=0x1000503f inv_tlb";
    const std::string v6_on =
        "SCTLR=0x10400000 drain inv_tlb C2=0x80004000 C3=0xffffffff SCTLR=0x1040503d inv_tlb";
    const std::string fa526_on =
        "inv_i_d drain inv_tlb C2=0x80004000 C3=0xffffffff SCTLR=0x1000100f inv_tlb";
    // TTBCR starts with every bit set, so 0x7fffffe8 shows that bits 31, 4 and 2 to 0 were cleared
    // and the others kept. The first SCTLR write only adds bit 5, ahead of the isb, and the last
    // one also drops A and TRE.
    const std::string v7_on = "SCTLR=0x10000022 isb drain inv_tlb C2=0x80004000 C3=0xfffffffd "
                              "TTBCR=0x7fffffe8 prefetch SCTLR=0x40503d prefetch";
    const std::string mpu_v3_on =
        "REGION7=0x3f C2=0x80 C3=0x80 ACCESS=0xc000 inv_v3 SCTLR=0x1000000f inv_v3";
    const std::string mpu_v4_on = "REGION7=0x3f REGION7_I=0x3f C2=0x80 C2_I=0x80 C3=0x80 "
                                  "ACCESS_I=0xc000 ACCESS=0xc000 drain inv_i inv_d "
                                  "SCTLR=0x1000102f inv_i inv_d";
    const std::string v4_off = "SCTLR=0xfffffff2 inv_i_d inv_tlb";
    const std::string v4_clean = "inv_i inv_d drain";
    // The machine reports a clean cache on the third test_clean, so the loop must show exactly
    // three.
    const std::string v5_clean = "test_clean test_clean test_clean inv_i drain";

    const struct {
        uint32_t midr;
        // An omitted trace is an empty string, so the routine must then perform no operation at
        // all.
        std::string on = {}, off = {}, clean = {}, clean_while_off = {};
    } rows[] = {
        {0x41020610}, // Rows 0, 1 and 6 keep these from the ARMv4T row.
        {0x41027100},
        {0x41807200, v4_on, v4_off},
        {0x41807400, mpu_v3_on, "SCTLR=0xfffffff2 inv_v3", "inv_v3"},
        {0x41129400, mpu_v4_on, "SCTLR=0xfffffff2 drain inv_d inv_i", "by_entry inv_i drain"},
        {0x41069265, v4_on, v4_off, v5_clean},
        {0x55027700},
        {0x4401a11b, v4_on, v4_off, v4_clean},
        {0x6901b119, v4_on, v4_off, v4_clean},
        {0x56056931, v4_on, v4_off, v4_clean},
        {0x56158110, v4_on, v4_off, v5_clean},
        {0x56251311, v4_on, v4_off, v5_clean},
        {0x66015261, fa526_on, v4_off, "clean_d inv_i drain"},
        {0x54029252, v4_on, v4_off, v4_clean},
        {0x69054110, v4_on, v4_off, v4_clean},
        {0x4106a262, v4_on, v4_off, v5_clean},
        {0x4117b363, v6_on, v4_off, "clean_d inv_i clean_u drain", "inv_i drain"},
        {0x410fc075, v7_on, "SCTLR=0xfffffffa inv_tlb inv_branch drain prefetch",
         "by_line drain inv_i drain prefetch", "drain inv_i drain prefetch"},
        {0x41009200},
    };
    // A table row takes 20 bytes, so the 19 rows here need 380. Their order has to match as well,
    // since the load count below grows with the index.
    ASSERT_EQ(image["disable_caches"] - image["processor_table"], std::size(rows) * 20);

    for (uint32_t index = 0; const auto& row : rows) {
        SCOPED_TRACE("row " + std::to_string(index));
        machine cpu(image, code, row.midr);
        cpu.cp15["SCTLR"] = 0x10000002;
        cpu.cp15["TTBCR"] = 0xffffffff;
        EXPECT_EQ(operate(cpu, "enable_caches"), row.on);
        // For these families the SCTLR write must begin a 32-byte block, so that the instructions
        // right after the switch come from the same block.
        if (row.on.ends_with("inv_tlb"))
            EXPECT_EQ(cpu.last_written_from["SCTLR"] % 32, 0) << "the switch shares a cache line";

        cpu.loads.clear();
        // Bit 0 of r4 tells the routine that the caches are off. It also keeps the reads by which
        // the ARMv4 rows clean out of the count that follows.
        EXPECT_EQ(clean(cpu, kernel, kernel + 0x100, kernel | 1), row.clean_while_off);
        // Row 0 costs two loads and row 18 costs 38. The index moves on here, not in the loop
        // header.
        EXPECT_EQ(cpu.loads.size(), 2 * ++index) << "the walk read a value and a mask per row";
        EXPECT_EQ(clean(cpu, kernel, kernel + 0x100), row.clean);

        cpu.cp15["SCTLR"] = 0xffffffff;
        EXPECT_EQ(operate(cpu, "disable_caches"), row.off);
        EXPECT_TRUE(cpu.wrote_only({{directory, kernel}}));
    }
}

TEST_F(Caches, CpuidRowAdaptsToTheProcessor) {
    machine cpu(image, code);
    // With a low digit of zero no page table is made: C2 and C3 stay untouched, and the final
    // 0x40503c has bit 0 clear where the ARMv7 row has 0x40503d.
    cpu.cp15["ID_MMFR0"] = 0x30; // a protection unit
    EXPECT_EQ(operate(cpu, "enable_caches"),
              "SCTLR=0x20 isb drain prefetch SCTLR=0x40503c prefetch");
    EXPECT_TRUE(cpu.wrote_only({}));

    // The routine writes SCTLR first only if bit 5 is clear, and enable_caches has just set that
    // bit.
    cpu.cp15["SCTLR"] = 0;
    EXPECT_EQ(clean(cpu, 0, 64, kernel | 1), "SCTLR=0x20 isb drain inv_i drain prefetch");

    // An ARMv6 processor: whole-cache operations, and no isb.
    cpu.cp15 = {{"MIDR", 0x410fb022}, {"ID_MMFR0", 3}, {"ID_MMFR1", 0x20000}};
    // Replacing the map drops ID_ISAR4 and SCTLR, and a missing register reads as zero.
    EXPECT_EQ(clean(cpu, 0, 64), "SCTLR=0x20 clean_d drain inv_i drain prefetch");
    cpu.cp15["SCTLR"] = 0;
    EXPECT_THAT(operate(cpu, "enable_caches"), testing::StartsWith("SCTLR=0x20 drain"));
}

TEST_F(Caches, PageDirectoryCachesTheWindowAndTheRunningCode) {
    const uint32_t restart = image["check_overlap_and_relocate"];
    // The window may begin a megabyte later than the kernel's own: 0x80008000 gives section 0x800,
    // but 0x80048000 gives 0x801. In the sixth case check_overlap_and_relocate lies at 0x1ffffffc,
    // the last word of section 0x1ff, so the code after it needs section 0x200 too.
    const struct {
        const char* name;
        uint32_t midr, destination, base, ram_bits, first_window_section, first_code_section;
    } cases[] = {
        {"code in the window", cortex_a15, kernel, code, 0xc0e, 0x800, 0x810},
        {"ARMv5", 0x41069265, kernel, 0x20000000, 0xc1e, 0x800, 0x200},
        {"window off a megabyte", cortex_a15, 0x80048000, code, 0xc0e, 0x801, 0x810},
        {"window at the top", cortex_a15, 0xf0008000, code, 0xc0e, 0xf00, 0x810},
        {"window past the top", cortex_a15, 0xf8008000, code, 0xc0e, 0xf80, 0x810},
        {"megabyte ends after the restart point", cortex_a15, kernel, 0x20000000 - restart - 4,
         0xc0e, 0x800, 0x1ff},
        {"code in the last megabyte", cortex_a15, kernel, 0xfff00000, 0xc0e, 0x800, 0xfff},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        machine cpu(image, c.base, c.midr);
        operate(cpu, "enable_caches", c.destination);
        EXPECT_TRUE(cpu.wrote_only({{c.destination - 0x4000, c.destination}}));

        const bytes table = cpu.read(c.destination - 0x4000, 0x4000);
        for (uint32_t section = 0; section < 4096; section++) {
            // The subtractions are unsigned, so a section below the first one becomes huge and
            // fails the test. A window from 0xf80 thus ends at 0xfff and does not come round to
            // section 0.
            const bool cached =
                section - c.first_window_section < 256 || section - c.first_code_section < 2;
            ASSERT_EQ(hex(word_at(table, section * 4ul)),
                      hex(section << 20 | (cached ? c.ram_bits : 0xc12)));
        }
    }
}

std::vector<uint32_t> steps(uint32_t first, uint32_t count, uint32_t step) {
    std::vector<uint32_t> values;
    for (uint32_t i = 0; i < count; i++)
        values.push_back(first + i * step);
    return values;
}

TEST_F(Caches, CleansExactlyTheLinesOfTheRange) {
    // The start is rounded down to a line and the end is exclusive, so 0x2004 to 0x2004 still
    // cleans 0x2000, but 0x2000 to 0x2000 cleans nothing. The last two cases cross 0x80000000,
    // where a signed comparison would fail, and end at 0, the top of memory.
    const struct {
        uint32_t ctr, start, end;
        std::vector<uint32_t> lines;
    } cases[] = {
        {0x40000, 0x1004, 0x1040, {0x1000}},
        {0x40000, 0x2000, 0x2000, {}},
        {0x40000, 0x2004, 0x2004, {0x2000}},
        {0x30000, 0x1004, 0x1041, {0x1000, 0x1020, 0x1040}},
        {0x40000, 0x7ffff000, 0x80001000, steps(0x7ffff000, 128, 64)},
        {0x40000, 0xffffff00, 0, steps(0xffffff00, 4, 64)},
    };
    for (const auto& c : cases) {
        machine cpu(image, code);
        // Bits 16 to 19 give the line size in words as a power of two: 4 means 64 bytes and 3
        // means 32.
        cpu.cp15["CTR"] = 0x8400c004 | c.ctr;
        clean(cpu, c.start, c.end);
        EXPECT_EQ(cpu.lines, c.lines) << hex(c.start);
    }
}

TEST_F(Caches, ProtectionUnitCleansEveryEntry) {
    machine cpu(image, code, 0x41059461);
    clean(cpu, 0, 0);
    std::vector<uint32_t> entries;
    // The walk goes down from entry 511, index 63 of segment 7, which is 63 << 26 | 7 << 5 =
    // 0xfc0000e0. The range passed in is empty and has no effect.
    for (uint32_t i = 512; i-- > 0;)
        entries.push_back(i % 64 << 26 | i / 64 << 5);
    EXPECT_EQ(cpu.lines, entries);
}

TEST_F(Caches, Armv4CleanReadsTwiceTheCache) {
    constexpr uint32_t sa1100 = 0x4401a11b, table_loads = 2 * 8;
    // The reads cover twice the data cache that CTR describes. A 5 in bits 18 to 20 means 512 << 5
    // = 16 KiB, so 1024 reads of 32 bytes. Bit 14 adds a half, so a 4 gives 12 KiB and 1536 reads
    // of 16 bytes.
    const struct {
        uint32_t ctr, count, line;
    } cases[] = {
        {sa1100, 2048, 32},
        {5 << 18 | 2 << 12, 1024, 32},
        {1 << 21 | 4 << 18 | 1 << 14 | 1 << 12, 1536, 16},
    };
    for (const auto& c : cases) {
        machine cpu(image, code, sa1100);
        cpu.cp15["CTR"] = c.ctr;
        clean(cpu, 0, 0);
        // This processor matches the eighth row, so 16 table loads come before the reads that
        // clean.
        const std::vector<uint32_t> reads(cpu.loads.begin() + table_loads, cpu.loads.end());
        EXPECT_EQ(reads, steps(reads.at(0) & ~63, c.count, c.line));
        EXPECT_LT(reads[0] - (cpu.at("v4_clean_invalidate") & ~63), 192) << "in its own code";
    }
}

} // namespace

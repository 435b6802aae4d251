#include "startup/ram_start.h"
#include "tests/support/support.h"

namespace {

constexpr uint32_t candidate = 0x80000000;

std::string memory(const std::string& reg, const std::string& more = "") {
    static int count = 0;
    return "m" + std::to_string(count++) + R"( { device_type = "memory"; reg = <)" + reg + ">;" +
           more + "};";
}

std::string cells(int address, int size) {
    return "#address-cells = <" + std::to_string(address) + ">; #size-cells = <" +
           std::to_string(size) + ">;";
}

std::string usable(const std::string& range) {
    return "chosen { selko,usable-memory-range = <" + range + ">; };";
}

TEST(RamStart, FollowsTheTree) {
    const std::string low = memory("0x40000000 0x1000"), gigabyte = memory("0x80000000 0x40000000");
    const std::pair<std::string, uint32_t> cases[] = {
        {"", candidate},
        {low + gigabyte, candidate},
        {memory("0x70000000 0x10000001"), candidate},
        {memory("0x70000000 0x10000000"), 0x70000000},
        {memory("0x80100000 0x3ff00000"), 0x80200000},
        {memory("0x90000000 1 0x10000000 0 0x60000000 1 0x20000000"), 0x60000000},
        {memory("0 0x1000"), 0},
        {memory("0xffe00000 0x200000"), 0xffe00000},
        {memory("0xffe00001 0x1000"), candidate},
        {"bus {" + low + "};", 0x40000000},
        {memory("0x80000000 0x1000", "selko,usable-memory = <0x60000000 0x1000>;"), 0x60000000},
        {memory("0x40000000 0x1000", "selko,usable-memory;"), candidate},

        {R"(m { device_type = "Memory"; reg = <0 1>; };)", candidate},
        {R"(m { device_type = [6d 65 6d 6f 72 79]; reg = <0 1>; };)", candidate}, // no NUL
        {R"(m { device_type = "memory"; };)", candidate},

        {cells(2, 2) + memory("1 0 0 0x1000  0 0x90000000 0 0x1000"), 0x90000000},
        {cells(2, 2) + memory("0 0x40000000 1 0"), candidate},
        {cells(2, 2) + memory("0 0x40000000 0xffffffff 0xffffffff"), candidate},
        {cells(1, 2) + memory("0x90000000 0 0x1000"), 0x90000000},
        {"#address-cells = [02]; #size-cells;" + low, 0x40000000},
        {cells(3, 1) + memory("0 0 0 1"), candidate},
        {cells(1, 3) + memory("0 1 1 1"), candidate},
        {cells(0, 1) + low, candidate},
        {cells(1, 0) + low, candidate},

        {usable("0x90000000 0x10000000") + gigabyte, 0x90000000},
        {usable("0x40000000 0x80000000 0 0") + low + gigabyte, 0x40000000},
        {usable("0x10000000 0x30000000") + low, candidate},
        {usable("0x40000000 0") + low, candidate},
        {usable("0x90000000") + low, 0x40000000},
        {cells(2, 1) + usable("1 0 0x80000000") + memory("0 0x40000000 1"), candidate},
    };
    for (const auto& [source, start] : cases)
        EXPECT_EQ(hex(choose_ram_start(candidate, compile_tree(source).data())), hex(start))
            << source;
}

TEST(RamStart, KeepsTheCandidateWithoutAReadableTree) {
    EXPECT_EQ(choose_ram_start(candidate, nullptr), candidate);
    EXPECT_EQ(choose_ram_start(candidate, words({2}).data()), candidate);

    const bytes tree = compile_tree(memory("0 1"));
    EXPECT_EQ(choose_ram_start(candidate, (bytes(1) + tree).data() + 1), candidate) << "misaligned";
}

} // namespace

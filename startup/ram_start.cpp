#include "startup/ram_start.h"

#include "include/address.h"
#include "include/byte_order.h"
#include "include/layout.h"

#include <algorithm>
#include <libfdt.h>
#include <span>

namespace {

using bytes = std::span<const uint8_t>;

constexpr uint32_t cell_size = 4;

struct region {
    uint32_t base;
    uint64_t end;

    [[nodiscard]] bool empty() const { return base >= end; }
};

// The shape of one (address, size) entry of a "reg" property.
struct entry_format {
    uint32_t address_cells;
    uint32_t size_cells;

    [[nodiscard]] uint32_t size() const { return (address_cells + size_cells) * cell_size; }
};

bool is_readable_tree(const uint8_t* tree) {
    // libfdt loads whole words, and with the MMU off a misaligned load would fault.
    return tree != nullptr && address_of(tree) % cell_size == 0 && read_be32(tree) == FDT_MAGIC &&
           fdt_off_dt_struct(tree) % cell_size == 0;
}

// An absent property, or one of a node that was not found, has a null data().
bytes find_property(const uint8_t* tree, int node, const char* name) {
    int length = 0;
    const void* value = node < 0 ? nullptr : fdt_getprop(tree, node, name, &length);
    if (value == nullptr || length < 0)
        return {};
    return {static_cast<const uint8_t*>(value), static_cast<size_t>(length)};
}

// The entries that describe a memory node; none for any other node.
bytes memory_entries(const uint8_t* tree, int node) {
    const bytes type = find_property(tree, node, "device_type");
    if (type.size() < sizeof("memory") ||
        strcmp(reinterpret_cast<const char*>(type.data()), "memory") != 0)
        return {};
    const bytes usable = find_property(tree, node, "selko,usable-memory");
    return usable.data() != nullptr ? usable : find_property(tree, node, "reg");
}

// An entry that starts above 4 GiB reads as empty.
region read_region(bytes entry, entry_format format) {
    const uint64_t base = read_cell_value(entry.data(), format.address_cells);
    const uint64_t size =
        read_cell_value(entry.data() + format.address_cells * cell_size, format.size_cells);
    if (base > UINT32_MAX)
        return {};
    return {static_cast<uint32_t>(base), base + std::min(size, UINT64_MAX - base)};
}

bool is_supported_cell_count(uint32_t count) {
    return count == 1 || count == 2;
}

} // namespace

uint64_t read_cell_value(const uint8_t* cells, uint32_t count) {
    const uint64_t first = read_be32(cells);
    return count == 2 ? first << 32 | read_be32(cells + cell_size) : first;
}

uint32_t read_root_cell_count(const uint8_t* tree, const char* name) {
    const bytes value = find_property(tree, fdt_path_offset(tree, "/"), name);
    return value.size() < cell_size ? 1 : read_be32(value.data());
}

uint32_t choose_ram_start(uint32_t candidate, const uint8_t* tree) {
    if (!is_readable_tree(tree))
        return candidate;

    const entry_format format = {read_root_cell_count(tree, "#address-cells"),
                                 read_root_cell_count(tree, "#size-cells")};
    if (!is_supported_cell_count(format.address_cells) ||
        !is_supported_cell_count(format.size_cells))
        return candidate;

    // A usable range overrules the candidate, even one that lies in real memory.
    const bytes range =
        find_property(tree, fdt_path_offset(tree, "/chosen"), "selko,usable-memory-range");
    const bool restricted = range.size() >= format.size();
    const region usable = restricted ? read_region(range, format) : region{0, UINT64_MAX};

    uint32_t lowest = UINT32_MAX;
    for (int node = fdt_next_node(tree, -1, nullptr); node >= 0;
         node = fdt_next_node(tree, node, nullptr)) {
        for (bytes entries = memory_entries(tree, node); entries.size() >= format.size();
             entries = entries.subspan(format.size())) {
            const region whole = read_region(entries, format);
            const region memory = {std::max(whole.base, usable.base),
                                   std::min(whole.end, usable.end)};
            if (memory.empty())
                continue;
            if (!restricted && memory.base <= candidate && candidate < memory.end)
                return candidate;
            lowest = std::min(lowest, memory.base);
        }
    }

    // The round-up wraps when no memory was found, or only some in the last 2 MiB.
    const uint32_t start = align_up(lowest, RAM_START_ALIGNMENT);
    return start >= lowest ? start : candidate;
}

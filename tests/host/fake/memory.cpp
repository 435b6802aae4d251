// The fake's pages, pool and memory map, and the exit from boot services.
#include "tests/host/fake/firmware.h"

#include <algorithm>
#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

namespace {

using descriptor = uefi::memory_descriptor;
using uefi::page_size;

constexpr uint32_t pool_size = 8 * MiB;
// Poisoned bytes before each pool block, so that running off the end of one block does not land in
// the next.
constexpr uint32_t red_zone = 64;
constexpr uint8_t dirt = 0xd1;

// The stub's addresses have 32 bits, so the memory must really lie that low.
void map_arena() {
    // The flag makes mmap refuse a range that is in use instead of replacing it. Kernels that
    // don't know the flag may return another address, so the result is compared with the wanted
    // one and not just with MAP_FAILED.
    void* arena = mmap(pointer_at(ram_start), ram_size + pool_size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (arena != pointer_at(ram_start))
        throw std::runtime_error("the fake firmware's address range is taken");
    ASAN_POISON_MEMORY_REGION(arena, ram_size + pool_size);
}

// Tests may describe memory elsewhere in the map. It can be allocated, but not touched.
bool is_real(uint64_t address, uint64_t size) {
    return address >= ram_start && address + size <= ram_start + ram_size + pool_size;
}

// Unpoisoning has to come before the fill. At most the first 64 KiB are dirtied; the rest of a
// larger block keeps what it held. The new key makes any memory map fetched earlier out of date.
void hand_out(const block& b) {
    if (is_real(b.address, b.size)) {
        ASAN_UNPOISON_MEMORY_REGION(pointer_at(b.address), b.size);
        std::memset(pointer_at(b.address), dirt, std::min<uint64_t>(b.size, 0x10000));
    }
    fake->map_key++;
}

uint64_t end_of(const descriptor& region) {
    return region.physical_start + region.number_of_pages * page_size;
}

// Changes the type of a range that lies within one region of type `from`.
bool retype(uint64_t start, uint64_t end, memory_type from, memory_type to) {
    auto& map = fake->memory_map;
    auto region = std::find_if(map.begin(), map.end(), [&](const descriptor& r) {
        return r.type == from && r.physical_start <= start && end <= end_of(r);
    });
    if (region == map.end())
        return false;

    // A copy, because erasing the region ends the iterator's validity while the pieces still need
    // the old bounds and attributes.
    const descriptor old = *region;
    const auto piece = [&](memory_type type, uint64_t first, uint64_t last) {
        return descriptor{type, first, 0, (last - first) / page_size, old.attribute};
    };
    // The pieces take the old region's place in address order. Retyping the last page of a region
    // leaves an empty third piece, which is dropped below. Neighbours of the same type are not
    // merged, so a later range that spans two of them is not found.
    map.insert(map.erase(region), {piece(from, old.physical_start, start), piece(to, start, end),
                                   piece(from, end, end_of(old))});
    std::erase_if(map, [](const descriptor& r) { return r.number_of_pages == 0; });
    return true;
}

// Only max_address searches. For the other kinds, *memory is taken as the exact start, and the
// range must be free conventional memory.
status allocate_pages(uefi::allocate_type how, memory_type type, uint32_t pages, uint64_t* memory) {
    SERVICE("AllocatePages");
    const uint64_t size = uint64_t{pages} * page_size;
    uint64_t start = *memory;
    if (how == uefi::allocate_type::max_address) {
        fake->requests += "pages below " + hex(*memory) + ";";
        start = 0;
        for (const descriptor& r : fake->memory_map) {
            // The limit is the last usable address, hence the + 1. For two pages below 0x50ffffff,
            // top is 0x51000000 and the start 0x50ffe000. Taking the maximum over the regions
            // gives the highest place that fits.
            const uint64_t top = std::min(end_of(r), align_down(*memory + 1, page_size));
            if (r.type == memory_type::conventional && top >= r.physical_start + size)
                start = std::max(start, top - size);
        }
        // Zero means that no region had room.
        if (start == 0)
            return status::out_of_resources;
    }

    if (start % page_size != 0 || !retype(start, start + size, memory_type::conventional, type))
        return status::not_found;
    // Zero pages succeed without a record, as there is nothing to free later.
    if (size != 0)
        hand_out(fake->blocks.emplace_back(block{start, size, type, false}));
    *memory = start;
    return status::success;
}

// A free that is told to fail still happens, so that it does not pass for the stub's leak.
status free_pages(uint64_t start, uint32_t pages) {
    const status result = fake->enter("FreePages").value_or(status::success);
    const uint64_t end = start + uint64_t{pages} * page_size;
    auto& blocks = fake->blocks;
    // Part of an allocation may be freed, as long as the range lies within one block of pages.
    const auto found = std::find_if(blocks.begin(), blocks.end(), [&](const block& b) {
        return !b.is_pool && b.address <= start && end <= b.address + b.size;
    });
    if (found == blocks.end() || pages == 0 || start % page_size != 0) {
        fake->require(false, "only allocated pages are freed");
        return status::not_found;
    }

    // Copied before the erase, since the parts that stay allocated are worked out from it. Freeing
    // the second page of four at 0x50000000 leaves one page there and two at 0x50002000, which
    // still count as leaks until they are freed.
    const block old = *found;
    blocks.erase(found);
    if (old.address < start)
        blocks.push_back({old.address, start - old.address, old.type, false});
    if (end < old.address + old.size)
        blocks.push_back({end, old.address + old.size - end, old.type, false});
    retype(start, end, old.type, memory_type::conventional);
    // From here on the sanitizer reports any use of the freed pages.
    if (is_real(start, end - start))
        ASAN_POISON_MEMORY_REGION(pointer_at(start), end - start);
    fake->map_key++;
    return result;
}

status free_pool_block(void* buffer) {
    const status result = fake->enter("FreePool").value_or(status::success);
    const size_t freed = std::erase_if(fake->blocks, [&](const block& b) {
        if (!b.is_pool || pointer_at(b.address) != buffer)
            return false;
        // The contents must be saved before the block is poisoned, or this read would itself be
        // reported.
        fake->freed_bytes = std::move(fake->freed_bytes) + bytes_at(buffer, b.size);
        // Rounded up to the 8 bytes that the sanitizer tracks as one unit. The next block starts
        // beyond that, so it is not touched.
        ASAN_POISON_MEMORY_REGION(buffer, align_up(b.size, 8));
        return true;
    });
    fake->require(freed == 1, "only allocated pool blocks are freed");
    fake->map_key++;
    return result;
}

status get_memory_map(uint32_t* size, void* map, uint32_t* key, uint32_t* stride,
                      uint32_t* version) {
    SERVICE("GetMemoryMap");
    *stride = descriptor_stride;
    *version = 1;
    // has_room reports the needed size either way; three regions need 144 bytes. If the buffer is
    // too small, the key stays unset.
    if (!has_room(*size, fake->memory_map.size() * descriptor_stride))
        return status::buffer_too_small;
    // The stride is larger than the descriptor, so a reader that steps by sizeof goes astray. The
    // gap after each descriptor is left as it was.
    for (size_t i = 0; i < fake->memory_map.size(); i++)
        std::memcpy(static_cast<uint8_t*>(map) + i * descriptor_stride, &fake->memory_map[i],
                    sizeof(descriptor));
    *key = fake->map_key;
    return status::success;
}

status exit_boot_services(uefi::handle image, uint32_t key) {
    SERVICE("ExitBootServices");
    fake->require(image == fake->image_handle, "the image exits with its own handle");
    // Plays a map that changes after it was fetched: the new key makes this call fail, and the
    // stub must fetch the map again. Counting down puts 2 at 0x20000 and then 1 at 0x10000, so
    // inserting at the front keeps the addresses in order.
    if (fake->map_changes_before_exit > 0) {
        const uint64_t start = 0x10000ull * fake->map_changes_before_exit--;
        fake->memory_map.insert(fake->memory_map.begin(),
                                {memory_type{6}, start, 0, 1, uefi::memory_runtime});
        fake->map_key++;
    }
    fake->exited = key == fake->map_key;
    return fake->exited ? status::success : status::invalid_parameter;
}

status set_virtual_address_map(uint32_t size, uint32_t stride, uint32_t version, void* map) {
    fake->require(fake->exited && !fake->virtual_map, "the map is set once, after the exit");
    fake->require(stride == descriptor_stride && version == 1, "descriptors keep their format");
    // Recorded before a planned failure can return, so the attempt can be examined and a second
    // one breaks the rule above.
    fake->virtual_map = bytes_at(map, size);
    fake->virtual_map_address = map;
    SERVICE("SetVirtualAddressMap", true);
    return status::success;
}

} // namespace

void fake_firmware::install_memory_services() {
    // Mapped once for the whole process, because a second mapping of the same range would be
    // refused. Later fakes use it again.
    [[maybe_unused]] static const bool once = (map_arena(), true);
    // The second region covers the pool, so pages never come from it. The third lies outside the
    // mapped range and must not be touched.
    memory_map = {
        {memory_type::conventional, ram_start, 0, ram_size / page_size, 0},
        {memory_type{4}, ram_start + ram_size, 0, pool_size / page_size, 0},
        {memory_type{5}, 0x60001000, 0, 3, uefi::memory_runtime},
    };
    boot_table.allocate_pages = allocate_pages;
    boot_table.free_pages = free_pages;
    boot_table.allocate_pool = [](memory_type type, uint32_t size, void** buffer) {
        SERVICE("AllocatePool");
        // Checks for the red zone as well, because allocate_pool itself does not look for the end
        // of the arena.
        if (!is_real(fake->pool_cursor, uint64_t{size} + red_zone))
            return status::out_of_resources;
        *buffer = fake->allocate_pool(type, size);
        return status::success;
    };
    boot_table.free_pool = free_pool_block;
    boot_table.get_memory_map = get_memory_map;
    boot_table.exit_boot_services = exit_boot_services;
    runtime_table.set_virtual_address_map = set_virtual_address_map;
}

// Only moves the cursor forward, so freed addresses are not used again and stay poisoned. With the
// cursor at 0x56000000, 5 bytes go to 0x56000040, the cursor moves to 0x56000048, and the next
// block starts at 0x56000088.
void* fake_firmware::allocate_pool(memory_type type, size_t size) {
    const uint32_t address = pool_cursor + red_zone;
    pool_cursor = align_up(address + size, 8);
    hand_out(blocks.emplace_back(block{address, size, type, true}));
    return pointer_at(address);
}

uint8_t* fake_firmware::place(const bytes& data) {
    auto* memory = static_cast<uint8_t*>(allocate_pool(memory_type{4}, data.size()));
    std::copy(data.begin(), data.end(), memory);
    // Moved out of `blocks`, so the memory is neither taken for a leak of the stub's nor accepted
    // when the stub tries to free it.
    own_blocks.push_back(blocks.back());
    blocks.pop_back();
    return memory;
}

// Finds a block only by its first address; a pointer into the middle throws. The reference lasts
// until `blocks` changes.
const block& fake_firmware::block_at(const void* address) const {
    for (const block& b : blocks) {
        if (b.address == address_of(address))
            return b;
    }
    throw std::out_of_range("the stub has no block at " + hex(address_of(address)));
}

bytes fake_firmware::contents(const void* address) const {
    return bytes_at(address, block_at(address).size);
}

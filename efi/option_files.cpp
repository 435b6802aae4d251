#include "efi/option_files.h"

#include "efi/console.h"
#include "efi/memory.h"
#include "efi/scope_guard.h"
#include "include/address.h"

#include <algorithm>
#include <cstring>

uefi::device_path_from_text_protocol* text_to_path_protocol = nullptr;

namespace {

constexpr size_t longest_name = 255;

// GetInfo wants room for the name, so the name to open is kept in the same place.
struct named_file_info {
    uefi::file_info head;
    char16_t name[longest_name + 1];
};
static_assert(sizeof(named_file_info) == 592);

// The pages that hold the files so far, and where they may lie.
struct file_block {
    uint32_t soft_limit;
    uint32_t hard_limit;
    uint32_t address = 0;
    uint32_t size = 0;
};

// The place to move or shorten the raw options for firmware that needs it. None does so far.
void adjust_load_options(const char16_t*& /*options*/, uint32_t& /*size*/) {}

// Steps over the next occurrence of the option and the path behind it, which goes into `name`.
bool take_path(std::u16string_view& options, std::u16string_view option, char16_t* name) {
    const size_t found = options.find(option);
    if (found == std::u16string_view::npos || found + option.size() == options.size())
        return false;
    options.remove_prefix(found + option.size());
    while (options.starts_with(u'\\') || options.starts_with(u'/'))
        options.remove_prefix(1);

    size_t length = 0;
    while (length < longest_name && !options.empty()) {
        const char16_t unit = options.front();
        options.remove_prefix(1);
        if (unit == 0 || unit == '\n' || unit == ' ')
            break;
        name[length++] = unit;
    }
    name[length] = 0;
    return true;
}

status open_volume(uefi::simple_file_system_protocol* file_system, uefi::file_protocol*& volume) {
    const status result = file_system->open_volume(file_system, &volume);
    if (failed(result))
        print_message(LEVEL_ERROR "ERROR: Failed to open volume\n");
    return result;
}

status copy_path_name(const uefi::device_path& node, char16_t* name) {
    if (node.type != uefi::media_device_path || node.sub_type != uefi::media_file_path) {
        print_message(LEVEL_WARNING "WARNING: Unexpected device path node type: (%x, %x)\n",
                      node.type, node.sub_type);
        return status::load_error;
    }
    if (node.length < sizeof(node))
        return status::load_error;

    const size_t length = std::min((node.length - sizeof(node)) / sizeof(char16_t), longest_name);
    memcpy(name, &node + 1, length * sizeof(char16_t));
    name[length] = 0;
    return status::success;
}

// Reads the name as a device path, and leaves in it the part that lies within the volume.
// "Unsupported" and "not found" mean that it leads to no volume.
status open_named_volume(char16_t* name, uefi::file_protocol*& volume) {
    if (text_to_path_protocol == nullptr && failed(locate_protocol(text_to_path_protocol)))
        return status::unsupported;

    uefi::device_path* path = text_to_path_protocol->convert_text_to_device_path(name);
    if (path == nullptr)
        return status::not_found;
    const scope_guard free_path([&] { free_pool(path); });

    const uefi::device_path* rest = path;
    uefi::simple_file_system_protocol* file_system = nullptr;
    if (failed(locate_protocol_on_path(rest, file_system)))
        return status::not_found;
    const status result = copy_path_name(*rest, name);
    return failed(result) ? result : open_volume(file_system, volume);
}

status open_own_volume(const uefi::loaded_image_protocol& image, uefi::file_protocol*& volume) {
    uefi::simple_file_system_protocol* fs_proto = nullptr;
    if (const status result = handle_protocol(image.device_handle, fs_proto); failed(result)) {
        print_message(LEVEL_ERROR "ERROR: Failed to handle fs_proto\n");
        return result;
    }
    return open_volume(fs_proto, volume);
}

// Adds `extra` bytes to the block's end, moving it if its last page is too small for them.
status grow(file_block& block, uint64_t extra) {
    constexpr uint32_t largest_size = align_down(UINT32_MAX, uefi::page_size);
    if (extra > largest_size - block.size)
        return status::out_of_resources;
    const auto size = static_cast<uint32_t>(block.size + extra);

    if (size > align_up(block.size, uefi::page_size)) {
        uint32_t address = 0;
        status result = status::out_of_resources;
        if (block.soft_limit < block.hard_limit)
            result = allocate_pages_below(size, address, block.soft_limit);
        if (result == status::out_of_resources)
            result = allocate_pages_below(size, address, block.hard_limit);
        if (failed(result))
            return result;

        if (block.size != 0)
            memcpy(pointer_at(address), pointer_at(block.address), block.size);
        free_pages_of_size(block.size, block.address);
        block.address = address;
    }
    block.size = size;
    return status::success;
}

status read_exactly(uefi::file_protocol* file, uint32_t address, uint32_t size) {
    while (size != 0) {
        uint32_t count = size;
        if (const status result = file->read(file, &count, pointer_at(address)); failed(result))
            return result;
        if (count == 0 || count > size)
            return status::load_error;
        address += count;
        size -= count;
    }
    return status::success;
}

status append_contents(uefi::file_protocol* file, named_file_info& info, file_block& block) {
    uint32_t info_size = sizeof(info);
    status result = file->get_info(file, &uefi::guid_of<uefi::file_info>, &info_size, &info);
    if (failed(result)) {
        print_message(LEVEL_ERROR "ERROR: Failed to get file info\n");
        return result;
    }

    // A folder has a size too, but reading it gives directory entries.
    if ((info.head.attribute & uefi::file_directory) != 0) {
        print_message(LEVEL_ERROR "ERROR: Failed to read file\n");
        return status::load_error;
    }

    const uint32_t offset = block.size;
    result = grow(block, info.head.file_size);
    if (failed(result)) {
        print_message(LEVEL_ERROR "ERROR: Failed to allocate memory for files\n");
        return result;
    }

    result = read_exactly(file, block.address + offset, block.size - offset);
    if (failed(result))
        print_message(LEVEL_ERROR "ERROR: Failed to read file\n");
    return result;
}

status append_file(const uefi::loaded_image_protocol& image, named_file_info& info,
                   file_block& block) {
    uefi::file_protocol* volume = nullptr;
    status result = open_named_volume(info.name, volume);
    if (result == status::unsupported || result == status::not_found)
        result = open_own_volume(image, volume);
    if (failed(result))
        return result;
    const scope_guard close_volume([&] { (void)volume->close(volume); });

    for (char16_t* unit = info.name; *unit != 0; unit++) {
        if (*unit == '/')
            *unit = '\\';
    }
    uefi::file_protocol* file = nullptr;
    result = volume->open(volume, &file, info.name, uefi::file_mode_read, 0);
    if (failed(result)) {
        print_message(LEVEL_ERROR "ERROR: Failed to open file: %ls\n", info.name);
        return result;
    }
    const scope_guard close_file([&] { (void)file->close(file); });

    return append_contents(file, info, block);
}

} // namespace

status load_option_files(const uefi::loaded_image_protocol& image, std::u16string_view option,
                         uint32_t soft_limit, uint32_t hard_limit, uint32_t* address,
                         uint32_t* size) {
    if (address == nullptr || size == nullptr)
        return status::invalid_parameter;

    const char16_t* raw = image.load_options;
    uint32_t raw_size = raw != nullptr ? image.load_options_size : 0;
    adjust_load_options(raw, raw_size);
    std::u16string_view options(raw, raw_size / sizeof(char16_t));

    file_block block = {soft_limit, hard_limit};
    named_file_info info;
    while (take_path(options, option, info.name)) {
        if (const status result = append_file(image, info, block); failed(result)) {
            free_pages_of_size(block.size, block.address);
            return result;
        }
    }

    *address = block.address;
    *size = block.size;
    return block.size == 0 ? status::not_ready : status::success;
}

// The fake's volumes, device paths and offered RAM disk.
#include "tests/host/fake/firmware.h"

#include <algorithm>

namespace {

using open_file = fake_firmware::open_file;

// Four bytes, 7f ff 04 00, because an end node has no data and its length covers only the header.
// load_file compares the rest of a path with exactly these bytes.
bytes end_node() {
    return device_path_node(0x7f, 0xff, {});
}

// A vendor node among the media types. Its 16 bytes of data make it 20 bytes long, and
// locate_device_path needs all of them to match.
bytes initrd_node() {
    return device_path_node(4, 3,
                            {0x27, 0xe4, 0x68, 0x55, 0xfc, 0x68, 0x3d, 0x4f, 0xac, 0x74, 0xca, 0x55,
                             0x52, 0x31, 0xcc, 0x68});
}

// Declared early because open and open_handle refer to each other.
uefi::file_protocol* open_handle(fake_volume* volume, const fake_file* file);

// The name is looked up in the volume exactly as given, so case and separators must match a key of
// `files`. The handle it is opened from only tells which volume is meant.
status open(uefi::file_protocol* root, uefi::file_protocol** opened, const char16_t* name,
            uint64_t mode, uint64_t attributes) {
    SERVICE("Open");
    fake->require(mode == 1 && attributes == 0, "files are only read");
    fake_volume* volume = static_cast<open_file*>(root)->volume;
    const auto found = volume->files.find(name);
    if (found == volume->files.end())
        return status::not_found;
    *opened = open_handle(volume, &found->second);
    return status::success;
}

status close(uefi::file_protocol* file) {
    // The handle goes before SERVICE can return a planned failure, so a close that fails still
    // does not count as a leak. Comparing addresses means that an unknown pointer is never
    // followed; it just removes nothing and breaks the rule below.
    const size_t closed = fake->open_files.remove_if([&](open_file& f) { return &f == file; });
    fake->require(closed == 1, "only open files are closed");
    SERVICE("Close");
    return status::success;
}

status read(uefi::file_protocol* handle, uint32_t* size, void* buffer) {
    SERVICE("Read");
    auto& opened = *static_cast<open_file*>(handle);
    // The root has no file, so only handles that come from open can be read.
    const bytes& content = opened.file->content;
    *size = std::min<size_t>({*size, content.size() - opened.position, fake->read_limit});
    // The count is now the least of what was asked, what is left and the read limit. With 100
    // bytes of content at position 90, a request for 64 gives 10, and the next one gives 0, which
    // means the end.
    std::copy_n(content.data() + opened.position, *size, static_cast<uint8_t*>(buffer));
    // Moves by the true count, before over_report is added, so a false count misleads the caller
    // but not the next read.
    opened.position += *size;
    *size += opened.file->over_report;
    return status::success;
}

status get_info(uefi::file_protocol* handle, const uefi::guid* type, uint32_t* size, void* buffer) {
    SERVICE("GetInfo");
    fake->require(same(*type, uefi::file_info::id), "only the file's info is asked for");
    const fake_file& file = *static_cast<open_file*>(handle)->file;
    // Dirties the whole size that the caller claims, so an overstated size runs into the sanitizer
    // and fields that are not set below do not read as zero.
    std::memset(buffer, 0xd1, *size);
    auto& info = *static_cast<uefi::file_info*>(buffer);
    info.file_size = file.claimed_size.value_or(file.content.size());
    info.attribute = file.is_folder ? 0x37 : 0x27; // every attribute that it can have
    return status::success;
}

// The list keeps its elements where they are, so the pointer stays valid while other files open
// and close. Null entries are services that the fake does not offer.
uefi::file_protocol* open_handle(fake_volume* volume, const fake_file* file) {
    return &fake->open_files.emplace_back(open_file{
        {0, open, close, nullptr, read, nullptr, nullptr, nullptr, get_info}, volume, file, 0});
}

status locate_device_path(const uefi::guid* id, const uefi::device_path** path,
                          uefi::handle* device) {
    SERVICE("LocateDevicePath");
    const bool wants_volume = same(*id, uefi::simple_file_system_protocol::id);
    const bytes node = wants_volume ? second_volume_node() : initrd_node();
    // back() is the volume added last, so the second volume must be added before a path to it is
    // resolved.
    void* interface = wants_volume ? &fake->volumes.back() : fake->find_protocol(*id, nullptr);
    if (interface == nullptr || bytes_at(*path, (*path)->length) != node)
        return status::not_found;

    *path = pointer_at<uefi::device_path>(address_of(*path) + node.size());
    // Matched by interface and not by id, because both volumes are installed under the same id.
    for (const auto& protocol : fake->protocols) {
        if (protocol.interface == interface)
            *device = protocol.handle;
    }
    return status::success;
}

// "Disk2/a" becomes a 5-byte disk node, a file node of 4 + 2 + 2 bytes with the closing NUL, and
// the 4-byte end, 17 bytes in all.
uefi::device_path* convert_text(const char16_t* units) {
    if (fake->enter("ConvertTextToDevicePath"))
        return nullptr;
    const std::u16string text = units, prefix = u"Disk2/";
    const bool on_disk = text.starts_with(prefix);
    bytes path =
        (on_disk ? second_volume_node() : bytes()) +
        device_path_node(4, 4, utf16_bytes(text.substr(on_disk ? prefix.size() : 0)) + bytes(2)) +
        end_node();
    // A test's own entry replaces the built path, and an empty entry leads to the null below.
    if (fake->device_paths.contains(text))
        path = fake->device_paths[text];
    if (path.empty())
        return nullptr;
    // Counted as the stub's pool memory, so the stub has to free it.
    void* copy = fake->allocate_pool(memory_type{4}, path.size());
    return static_cast<uefi::device_path*>(std::memcpy(copy, path.data(), path.size()));
}

status load_file(uefi::load_file2_protocol*, const uefi::device_path* path, bool boot_policy,
                 uint32_t* size, void* buffer) {
    SERVICE("LoadFile");
    fake->require(!boot_policy && bytes_at(path, 4) == end_node(), "LoadFile gets the path's rest");
    // has_room must run first: it stores the needed size even when the buffer is null, which is
    // how a first call learns it.
    if (!has_room(*size, fake->initrd.size()) || buffer == nullptr)
        return status::buffer_too_small;
    // initrd_size_change is applied after the copy, so the reported size may differ from the bytes
    // written: 0x1001 bytes with a change of -1 are reported as 0x1000.
    std::copy(fake->initrd.begin(), fake->initrd.end(), static_cast<uint8_t*>(buffer));
    *size += fake->initrd_size_change;
    return status::success;
}

} // namespace

// The length is little-endian and includes the 4-byte header, so 16 bytes of data give 14 00.
bytes device_path_node(uint8_t type, uint8_t sub_type, const bytes& data) {
    return bytes{type, sub_type} + le(4 + data.size(), 2) + data;
}

bytes second_volume_node() {
    return device_path_node(1, 1, {2}); // Its odd length leaves the next node misaligned.
}

fake_volume& fake_firmware::add_volume() {
    boot_table.locate_device_path = locate_device_path;
    fake_volume& volume = volumes.emplace_back();
    volume.open_volume = [](uefi::simple_file_system_protocol* self, uefi::file_protocol** root) {
        SERVICE("OpenVolume");
        *root = open_handle(static_cast<fake_volume*>(self), nullptr);
        return status::success;
    };
    add_protocol(uefi::simple_file_system_protocol::id, &volume);
    return volume;
}

fake_volume& fake_firmware::add_second_volume() {
    static uefi::device_path_from_text_protocol converter = {nullptr, convert_text};
    // The converter has no state of its own, so one static object can serve each fake in turn.
    add_protocol(uefi::device_path_from_text_protocol::id, &converter);
    return add_volume();
}

void fake_firmware::offer_initrd(const bytes& content) {
    static uefi::load_file2_protocol loader = {load_file};
    initrd = content;
    add_protocol(uefi::load_file2_protocol::id, &loader);
}

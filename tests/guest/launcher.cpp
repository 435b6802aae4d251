#include "tests/guest/launcher.h"

#include "efi/uefi/media.h"
#include "tests/guest/report.h"

#include <cstring>
#include <span>
#include <string_view>

namespace {

using uefi::status;

constexpr uefi::guid device_path_guid =
    uefi::make_guid(0x09576e91, 0x6d3f, 0x11d2, 0x8e39, 0x00a0c969723b);

void must(status result) {
    if (result != status::success) {
        show("launcher failed", static_cast<uint32_t>(result));
        exit_qemu(false);
    }
}

struct launcher {
    uefi::handle self;
    const uefi::boot_services& boot;

    template <typename T>
    T* protocol(uefi::handle handle, const uefi::guid& id = uefi::guid_of<T>) const {
        void* interface = nullptr;
        must(boot.handle_protocol(handle, &id, &interface));
        return static_cast<T*>(interface);
    }

    [[nodiscard]] uefi::handle device() const {
        return protocol<uefi::loaded_image_protocol>(self)->device_handle;
    }

    std::span<uint8_t> read(const char16_t* name) const {
        auto* file_system = protocol<uefi::simple_file_system_protocol>(device());
        uefi::file_protocol *volume = nullptr, *file = nullptr;
        uint32_t size = 0x100000;
        void* buffer = nullptr;
        must(boot.allocate_pool(uefi::memory_type::loader_data, size, &buffer));
        must(file_system->open_volume(file_system, &volume));
        must(volume->open(volume, &file, name, uefi::file_mode_read, 0));
        must(file->read(file, &size, buffer));
        return {static_cast<uint8_t*>(buffer), size};
    }

    // Our own device's path with a file's node at its end.
    void make_path(uint8_t* path, const launcher_step& step) const {
        auto* node = protocol<uefi::device_path>(device(), device_path_guid);
        for (; node->type != uefi::end_device_path;
             node = reinterpret_cast<uefi::device_path*>(reinterpret_cast<uint8_t*>(node) +
                                                         node->length)) {
            memcpy(path, node, node->length);
            path += node->length;
        }
        const uefi::device_path file = {uefi::media_device_path, uefi::media_file_path,
                                        sizeof(file) + sizeof(step.file)};
        memcpy(path, &file, sizeof(file));
        memcpy(path + sizeof(file), step.file, sizeof(step.file));
        memcpy(path + file.length, node, sizeof(*node));
    }

    [[nodiscard]] status start_image(const launcher_step& step) const {
        using load_service = status (*)(bool, uefi::handle, void*, void*, uint32_t, uefi::handle*);
        using start_service = status (*)(uefi::handle, void*, void*);
        uint8_t path[256];
        make_path(path, step);
        const std::span<uint8_t> file = read(step.file);
        uefi::handle handle = nullptr;
        const status loaded = reinterpret_cast<load_service>(boot.load_image)(
            false, self, path, file.data(), file.size(), &handle);
        if (loaded != status::success)
            return loaded;

        auto* image = protocol<uefi::loaded_image_protocol>(handle);
        image->load_options = step.text;
        image->load_options_size = std::u16string_view(step.text).size() * sizeof(char16_t);
        return reinterpret_cast<start_service>(boot.start_image)(handle, nullptr, nullptr);
    }
};

// QEMU has no caches to clean first.
void turn_mmu_off() {
    asm volatile(R"(
        mrs     r0, cpsr
        and     r0, r0, #0x1f
        cmp     r0, #0x1a               @ HYP mode has its own control register
        mrceq   p15, 4, r0, c1, c0, 0
        mrcne   p15, 0, r0, c1, c0, 0
        bic     r0, r0, #5
        mcreq   p15, 4, r0, c1, c0, 0
        mcrne   p15, 0, r0, c1, c0, 0
        isb)" ::
                     : "r0", "cc");
}

void forbid_virtual_map(const uefi::system_table& system) {
    for (const auto& table :
         std::span(system.configuration_tables, system.number_of_table_entries)) {
        if (memcmp(&table.vendor_guid, &uefi::rt_properties_table_guid, sizeof(uefi::guid)) == 0)
            static_cast<uint8_t*>(table.vendor_table)[4] &= 0x7f;
    }
}

} // namespace

extern "C" void uefi_image_entry(uefi::handle self, uefi::system_table* system) {
    const launcher app = {self, *system->boot};
    const std::span<uint8_t> file = app.read(u"steps");
    for (const launcher_step& step : std::span(reinterpret_cast<launcher_step*>(file.data()),
                                               file.size() / sizeof(launcher_step))) {
        if (step.action == launcher_action::turn_mmu_off) {
            turn_mmu_off();
        } else if (step.action == launcher_action::forbid_virtual_map) {
            forbid_virtual_map(*system);
        } else if (step.action == launcher_action::require_protocol) {
            void* interface = nullptr;
            must(app.boot.locate_protocol(&step.vendor, nullptr, &interface));
        } else if (step.action == launcher_action::start_image) {
            show("image returned", static_cast<uint32_t>(app.start_image(step)));
        } else {
            const std::span<uint8_t> data = app.read(step.file);
            must(system->runtime->set_variable(step.text, &step.vendor, step.attributes,
                                               data.size(), data.data()));
        }
    }
    exit_qemu(false);
}

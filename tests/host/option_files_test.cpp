#include "efi/option_files.h"
#include "tests/host/stub_test.h"

namespace {

struct loader : checked_firmware {
    uint32_t address = 1, size = 1;

    loader() {
        *files = {{u"a", {text_bytes("A")}},
                  {u"dir\\b\tc", {text_bytes("B")}},
                  {std::u16string(255, u'n'), {text_bytes("N")}},
                  {u"empty", {}},
                  {u"page", {bytes(4096, 'P')}}};
    }

    status load(std::u16string_view options, uint32_t soft = UINT32_MAX) {
        set_load_options(options);
        return load_option_files(image, u"f=", soft, UINT32_MAX, &address, &size);
    }

    [[nodiscard]] std::string loaded() const { return {pointer_at<char>(address), size}; }
};

TEST(OptionFiles, LieBackToBackInOneBlock) {
    const struct {
        std::u16string options;
        std::string content;
        int allocations;
    } cases[] = {
        {u"f=a", "A", 1},
        {u"x of=/\\dir/b\tc\nf=empty f=a f=", "BA", 1},
        {{u"f=a\0f=a", 7}, "AA", 1},
        {u"f=" + std::u16string(255, u'n') + u"f=a", "NA", 1},
        {u"f=page f=a f=a", std::string(4096, 'P') + "AA", 2},
    };
    for (const auto& c : cases) {
        loader firmware;
        firmware.read_limit = 1000;
        ASSERT_EQ(firmware.load(c.options), status::success) << firmware.console;
        EXPECT_EQ(firmware.loaded(), c.content);
        EXPECT_EQ(firmware.count("AllocatePages"), c.allocations);
        EXPECT_EQ(firmware.blocks.size(), 1);
    }
}

TEST(OptionFiles, NothingToLoadIsNotReady) {
    for (const char16_t* options : {u"", u"g=a", u"f=", u"f=empty"}) {
        loader firmware;
        EXPECT_EQ(firmware.load(options), status::not_ready);
        EXPECT_TRUE(firmware.address == 0 && firmware.size == 0 && firmware.blocks.empty());
    }

    loader firmware;
    firmware.image.load_options_size = 100;
    uint32_t out = 0;
    EXPECT_EQ(load_option_files(firmware.image, u"f=", 0, 0, &out, &out), status::not_ready);
    EXPECT_EQ(load_option_files(firmware.image, u"f=", 0, 0, nullptr, &out),
              status::invalid_parameter);
}

TEST(OptionFiles, SoftLimitGivesWayOnlyToLackOfRoom) {
    loader firmware;
    EXPECT_EQ(firmware.load(u"f=a", ram_start + 0xfff), status::success);
    EXPECT_EQ(firmware.address, ram_start);
    EXPECT_EQ(firmware.load(u"f=a", ram_start + 0xfff), status::success);
    EXPECT_EQ(firmware.address, ram_start + ram_size - 0x1000);
    firmware.fail("AllocatePages", status::not_found);
    EXPECT_EQ(firmware.load(u"f=a", ram_start + MiB), status::not_found);
}

TEST(OptionFiles, DevicePathsComeBeforeTheImagesVolume) {
    loader firmware;
    firmware.add_second_volume().files = {{u"a", {text_bytes("2")}},
                                          {std::u16string(255, u'n'), {text_bytes("3")}}};
    firmware.device_paths[u"dir/b\tc"] = {};
    firmware.device_paths[u"long"] =
        second_volume_node() + device_path_node(4, 4, utf16_bytes(std::u16string(300, u'n')));
    firmware.device_paths[u"no-nul"] = second_volume_node() + device_path_node(4, 4, {'a', 0});
    ASSERT_EQ(firmware.load(u"f=Disk2/a f=a f=dir/b\tc f=long f=no-nul"), status::success);
    EXPECT_EQ(firmware.loaded(), "2AB32");
    EXPECT_EQ(firmware.blocks.size(), 1);

    firmware.fail("OpenVolume", status::unsupported);
    ASSERT_EQ(firmware.load(u"f=Disk2/a"), status::success);
    EXPECT_EQ(firmware.loaded(), "A");
    EXPECT_EQ(firmware.console, error("Failed to open volume"));
    EXPECT_EQ(firmware.count("LocateProtocol"), 1);
}

// In each case a first file has been loaded already, and must be released.
TEST(OptionFiles, FailuresReleaseEverything) {
    const std::string no_memory = error("Failed to allocate memory for files");
    const std::string unreadable = error("Failed to read file");
    const struct {
        std::u16string second;
        failure call;
        status result;
        std::string console;
    } cases[] = {
        {u"page", {"HandleProtocol", 2}, status::device_error, error("Failed to handle fs_proto")},
        {u"page", {"OpenVolume", 2}, status::device_error, error("Failed to open volume")},
        {u"Disk2/a", {"OpenVolume", 2}, status::device_error, error("Failed to open volume")},
        {u"no/file", {}, status::not_found, error("Failed to open file: no\\file")},
        {u"page", {"GetInfo", 2}, status::device_error, error("Failed to get file info")},
        {u"page", {"AllocatePages", 2}, status::device_error, no_memory},
        {u"page", {"Read", 2}, status::device_error, unreadable},
        {u"odd", {}, status::load_error, warning("Unexpected device path node type: (7f, ff)")},
        {u"stub", {}, status::load_error, ""},
        {u"4GiB", {}, status::out_of_resources, no_memory},
        {u"sum", {}, status::out_of_resources, no_memory},
        {u"rounding", {}, status::out_of_resources, no_memory},
        {u"short", {}, status::load_error, unreadable},
        {u"boasting", {}, status::load_error, unreadable},
        {u"folder", {"AllocatePages", 2}, status::load_error, unreadable}, // never gets that far
    };
    for (const auto& c : cases) {
        loader firmware;
        firmware.add_second_volume();
        firmware.device_paths[u"odd"] = second_volume_node() + device_path_node(0x7f, 0xff, {});
        firmware.device_paths[u"stub"] = second_volume_node() + bytes{4, 4, 3, 0};
        firmware.files->insert({{u"4GiB", {{1}, 0x100000001}},
                                {u"sum", {{1}, 0xffffffff}},
                                {u"rounding", {{1}, 0xfffff000}},
                                {u"short", {{1}, 2}},
                                {u"boasting", {{1}, 1, 1}},
                                {u"folder", {.content = bytes(4096), .is_folder = true}}});
        c.call.plan(firmware);
        EXPECT_EQ(firmware.load(u"f=a f=" + c.second), c.result) << c.console;
        EXPECT_EQ(firmware.console, c.console);
        EXPECT_TRUE(firmware.address == 1 && firmware.size == 1 && firmware.blocks.empty());
    }
}

} // namespace

// The input is a "dtb=" file, which goes through a whole boot.
#include "tests/fuzz/fuzz.h"
#include "tests/host/fake/audit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fake_firmware firmware;
    firmware.set_load_options(u"dtb=tree");
    (*firmware.files)[u"tree"] = {bytes_at(data, size)};
    // The kernel's window comes from memory that the fake need not prepare.
    firmware.memory_map.insert(firmware.memory_map.begin(),
                               {memory_type::conventional, 0, 0, 0x2200, 0});
    (void)firmware.boot();
    audit_boot(firmware);
    require_no_violations(firmware);
    return 0;
}

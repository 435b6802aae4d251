#include "efi/secure_boot.h"

#include "efi/console.h"

namespace {

constexpr uefi::guid SHIM_LOCK_GUID =
    uefi::make_guid(0x605dab50, 0xe046, 0x4300, 0xabb6, 0x3dd810dd8b23);

status read_byte_variable(const char16_t* name, const uefi::guid& vendor, uint8_t& value,
                          uint32_t* attributes = nullptr) {
    uint32_t size = sizeof(value);
    return runtime_services().get_variable(name, &vendor, attributes, &size, &value);
}

// Only a volatile variable is believed: a running system could have stored any other.
bool switched_off_by_loader() {
    uint8_t state = 0;
    uint32_t attributes = 0;
    return !failed(read_byte_variable(u"MokSBStateRT", SHIM_LOCK_GUID, state, &attributes)) &&
           (attributes & uefi::variable_non_volatile) == 0 && state == 1;
}

} // namespace

secure_boot_state query_secure_boot() {
    uint8_t secure_boot = 0;
    const status result =
        read_byte_variable(u"SecureBoot", uefi::global_variable_guid, secure_boot);
    if (result == status::not_found)
        return secure_boot_state::disabled;
    if (failed(result)) {
        print_message(LEVEL_ERROR "ERROR: Could not determine UEFI Secure Boot status.\n");
        return secure_boot_state::undetermined;
    }

    uint8_t setup_mode = 0;
    (void)read_byte_variable(u"SetupMode", uefi::global_variable_guid, setup_mode);
    if (secure_boot == 0 || setup_mode == 1 || switched_off_by_loader())
        return secure_boot_state::disabled;

    print_message(LEVEL_INFO "UEFI Secure Boot is enabled.\n");
    return secure_boot_state::enabled;
}

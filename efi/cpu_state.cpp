#include "efi/cpu_state.h"

#include "efi/console.h"
#include "efi/system_registers.h"

cpu_entry_state_record* cpu_entry_state = nullptr;

namespace {

constexpr uint32_t mode_mask = 0x1f;
constexpr uint32_t mode_hyp = 0x1a;
constexpr uint32_t mmu_enable = 1 << 0;

bool is_hyp_mode(uint32_t cpsr) {
    return (cpsr & mode_mask) == mode_hyp;
}

cpu_state read_cpu_state() {
    const uint32_t cpsr = read_cpsr();
    return {cpsr, is_hyp_mode(cpsr) ? read_hsctlr() : read_sctlr()};
}

bool has_lpae() {
    // The VMSA field is signed, so its values from 8 on rank lowest.
    const uint32_t vmsa = read_id_mmfr0() & 0xf;
    return vmsa >= 5 && vmsa < 8;
}

} // namespace

status check_processor_state() {
    const cpu_state state = read_cpu_state();
    print_message(LEVEL_INFO "Entering in %s mode with MMU %sabled\n",
                  is_hyp_mode(state.cpsr) ? "HYP" : "SVC",
                  state.control & mmu_enable ? "en" : "dis");

    cpu_entry_state_record* record = nullptr;
    status result = allocate_pool(memory_type::loader_data, sizeof(*record), record);
    if (failed(result)) {
        print_message(LEVEL_ERROR "ERROR: allocate_pool() failed\n");
        return result;
    }
    record->at_entry = state;

    result = install_or_free(SELKO_EFI_ENTRY_STATE_TABLE_GUID, record);
    if (failed(result)) {
        print_message(LEVEL_ERROR "ERROR: install_configuration_table() failed\n");
        return result;
    }

    if (!has_lpae()) {
        print_message(LEVEL_ERROR "ERROR: This LPAE kernel is not supported by your CPU\n");
        uninstall_and_free(SELKO_EFI_ENTRY_STATE_TABLE_GUID, record);
        return status::unsupported;
    }
    cpu_entry_state = record;
    return status::success;
}

void record_exit_cpu_state() {
    cpu_entry_state->after_exit = read_cpu_state();
}

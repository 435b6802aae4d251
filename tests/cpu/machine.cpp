/*
 * Drives Unicorn one instruction at a time and plays the system state that the tests control. The
 * code hook calls step before an instruction runs; step updates the records and, for a system
 * instruction whose condition holds, changes the played state and moves the pc itself, so that
 * Unicorn does not execute it. Coprocessor accesses go on to play_coprocessor and then to
 * play_data_cache, which tracks lines written but not yet cleaned. The memory hooks record
 * accesses and map memory at first use. The trace and the access lists only grow here, so callers
 * clear them to count afresh.
 */
#include "tests/cpu/machine.h"

#include <sanitizer/lsan_interface.h>

namespace {

// The constructor puts a stop_instruction at this address and call loads it into r14, so a
// routine's return ends the run.
constexpr uint32_t return_address = 0x7ff00000;
// A halted image spins here. step ends the run at this instruction too, but run then returns
// false.
constexpr uint32_t branch_to_itself = 0xeafffffe;
constexpr uint32_t flag_bits = 0xf0000000, z_flag = 0x40000000;
constexpr uint32_t data_cache_enable = 1 << 2;

// By opcode 1, CRn, CRm and opcode 2, a hexadecimal digit each, from the ARM manuals. Registers are
// in capitals and operations are not. Protection units give c2 and c3 meanings of their own.
const std::map<uint32_t, std::string> cp15_names = {
    {0x0000, "MIDR"},     {0x0001, "CTR"},      {0x0005, "MPIDR"},      {0x0011, "ID_PFR1"},
    {0x0014, "ID_MMFR0"}, {0x0015, "ID_MMFR1"}, {0x0024, "ID_ISAR4"},   {0x0100, "SCTLR"},
    {0x0200, "C2"},       {0x0201, "C2_I"},     {0x0202, "TTBCR"},      {0x0300, "C3"},
    {0x0500, "ACCESS"},   {0x0501, "ACCESS_I"}, {0x0670, "REGION7"},    {0x0671, "REGION7_I"},
    {0x0700, "inv_v3"},   {0x0750, "inv_i"},    {0x0754, "prefetch"},   {0x0756, "inv_branch"},
    {0x0760, "inv_d"},    {0x0770, "inv_i_d"},  {0x07a4, "drain"},      {0x07e0, "clean_d"},
    {0x07e1, "by_line"},  {0x07e2, "by_entry"}, {0x07e3, "test_clean"}, {0x07f0, "clean_u"},
    {0x0870, "inv_tlb"},  {0x4000, "VPIDR"},    {0x4005, "VMPIDR"},     {0x4100, "HSCTLR"},
    {0x4110, "HCR"},      {0x4111, "HDCR"},     {0x4112, "HCPTR"},      {0x4113, "HSTR"},
    {0x4c00, "HVBAR"},    {0x4c95, "ICC_HSRE"}, {0x4cb0, "ICH_HCR"},
};

int register_id(int number) {
    return number == 13 ? UC_ARM_REG_SP : number == 14 ? UC_ARM_REG_LR : UC_ARM_REG_R0 + number;
}

// Dirty data is tracked in blocks of 64 bytes, whatever line size CTR reports.
uint32_t line_of(uint32_t address) {
    return address & ~63;
}

} // namespace

// The machine keeps a reference to the linked image, which therefore has to outlive it. The hooks
// receive this as their user data, so the object must not move.
machine::machine(const linked_image& linked, uint32_t load_address, uint32_t midr)
    : image(linked), base(load_address) {
    uc_open(UC_ARCH_ARM, UC_MODE_ARM, &engine);
    const uc_cb_hookcode_t on_code = [](uc_engine*, uint64_t address, uint32_t, void* self) {
        static_cast<machine*>(self)->step(address);
    };
    const uc_cb_hookmem_t on_access = [](uc_engine*, uc_mem_type type, uint64_t address, int size,
                                         int64_t, void* self) {
        static_cast<machine*>(self)->record_access(type == UC_MEM_WRITE, address, size);
    };
    // Returning true makes Unicorn retry the access, now that its megabyte is mapped.
    const uc_cb_eventmem_t on_unmapped = [](uc_engine*, uc_mem_type, uint64_t address, int, int64_t,
                                            void* self) {
        static_cast<machine*>(self)->map(address, 1);
        return true;
    };
    uc_hook hook = 0;
    // A begin of 1 above an end of 0 makes a hook cover all addresses.
    uc_hook_add(engine, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(on_code), this, 1, 0);
    uc_hook_add(engine, &hook, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE,
                reinterpret_cast<void*>(on_access), this, 1, 0);
    uc_hook_add(engine, &hook, UC_HOOK_MEM_UNMAPPED, reinterpret_cast<void*>(on_unmapped), this, 1,
                0);

    write(base, image.file);
    write(return_address, le(stop_instruction));
    // Distinct junk, such as 0xdead0d00 in r13, shows up in results when a routine depends on a
    // register that the test did not set.
    for (int number = 0; number < 14; number++)
        set_reg(number, 0xdead0000 + 0x100 * number);
    // An MMU, barrier instructions, 64-byte lines and no whole-cache operations.
    cp15 = {{"MIDR", midr}, {"ID_MMFR0", 5}, {"ID_ISAR4", 0x10000}, {"CTR", 0x8444c004}};
}

machine::~machine() {
    uc_close(engine);
}

bool machine::run(uint32_t address) {
    constexpr size_t instruction_limit = 20'000'000;
    const __lsan::ScopedDisabler unicorn_leaks_when_code_is_overwritten;
    stopped = false;
    // Unicorn returns UC_ERR_OK at the instruction limit as well, so only stopped tells an endless
    // loop from a proper end.
    const uc_err error = uc_emu_start(engine, address, UINT32_MAX, 0, instruction_limit);
    EXPECT_TRUE(error == UC_ERR_OK && stopped) << uc_strerror(error) << " at " << hex(pc);
    // step sets pc before it stops the engine, so this word tells a stop_instruction from a halt.
    return read(pc, 4) == le(stop_instruction);
}

bool machine::call(const std::string& routine) {
    set_reg(14, return_address);
    return run(at(routine));
}

uint32_t machine::reg(int number) const {
    uint32_t value = 0;
    uc_reg_read(engine, register_id(number), &value);
    return value;
}

void machine::set_reg(int number, uint32_t value) {
    uc_reg_write(engine, register_id(number), &value);
}

void machine::map(uint32_t address, uint32_t size) {
    static const bytes dirt(MiB, 0xa5);
    // Mapping a block that exists fails, which keeps its contents; only new blocks are filled. The
    // counter has 64 bits, so a range that ends at 4 GiB ends the loop instead of wrapping to 0.
    for (uint64_t block = address - address % MiB; block < uint64_t{address} + size; block += MiB) {
        if (uc_mem_map(engine, block, MiB, UC_PROT_ALL) == UC_ERR_OK)
            uc_mem_write(engine, block, dirt.data(), MiB);
    }
}

bytes machine::read(uint32_t address, uint32_t size) {
    bytes data(size);
    map(address, size);
    uc_mem_read(engine, address, data.data(), size);
    return data;
}

// Unicorn's memory interface does not trigger the hooks, so what a test reads or writes here
// appears in neither loads nor stores and makes no line dirty.
void machine::write(uint32_t address, const bytes& data) {
    map(address, data.size());
    uc_mem_write(engine, address, data.data(), data.size());
}

void machine::watch(const std::vector<std::string>& routines, uint32_t origin,
                    const std::string& suffix) {
    // The keys are absolute addresses, so an image and its moved copy can be watched together and
    // told apart by the suffix.
    for (const std::string& routine : routines)
        watched[origin + image[routine]] = routine + suffix;
    // An empty name marks the output routine: step then takes r0 as a character instead of
    // recording a call. Until watch is called, output stays empty.
    watched[origin + image["output_character"]] = "";
}

testing::AssertionResult machine::wrote_only(const std::vector<range>& ranges) const {
    // Only the first byte of a store is compared.
    for (const uint32_t address : stores) {
        const auto holds = [&](const range& r) { return r.first <= address && address < r.second; };
        if (std::none_of(ranges.begin(), ranges.end(), holds))
            return testing::AssertionFailure() << "a store to " << hex(address);
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult machine::wrote_everything_back() const {
    if (!cache_fault.empty())
        return testing::AssertionFailure() << cache_fault;
    if (!dirty_lines.empty())
        return testing::AssertionFailure()
               << dirty_lines.size() << " lines stay dirty, from " << hex(*dirty_lines.begin());
    return testing::AssertionSuccess();
}

void machine::record_access(bool is_store, uint32_t address, int size) {
    if (address % size != 0)
        ADD_FAILURE() << "an unaligned access to " << hex(address) << " from " << hex(pc);
    (is_store ? stores : loads).push_back(address);
    // HYP mode has a data cache switch of its own, so the mode picks the control register. With
    // the cache off, a store goes to memory and leaves no dirty line.
    if (is_store && (cp15[mode() == hyp_mode ? "HSCTLR" : "SCTLR"] & data_cache_enable) != 0)
        dirty_lines.insert(line_of(address));
}

void machine::note(const std::string& word) {
    trace += (trace.empty() ? "" : " ") + word;
}

void machine::step(uint32_t address) {
    pc = address;
    // Instruction fetches do not look into the data cache, so on hardware such a line could run
    // with its old contents.
    if (dirty_lines.contains(line_of(pc)))
        cache_fault = "a dirty line is run at " + hex(pc);
    uint32_t instruction = 0;
    uc_mem_read(engine, address, &instruction, sizeof(instruction));
    if (instruction == stop_instruction || instruction == branch_to_itself) {
        stopped = true;
        uc_emu_stop(engine);
        return;
    }

    lowest_sp = std::min(lowest_sp, reg(13));
    if (const auto found = watched.find(address); found != watched.end()) {
        if (found->second.empty())
            output += static_cast<char>(reg(0));
        else
            calls += (calls.empty() ? "" : " ") + found->second;
    }

    // This default takes the pc past the instruction, and eret and hvc replace it. If the
    // condition fails, Unicorn gets the instruction and passes over it.
    next_pc = address + 4;
    if (condition_holds(instruction) && play_system_instruction(instruction))
        uc_reg_write(engine, UC_ARM_REG_PC, &next_pc);
}

uint32_t machine::flags() const {
    uint32_t value = 0;
    uc_reg_read(engine, UC_ARM_REG_APSR_NZCV, &value);
    return value & flag_bits;
}

// The image's system instructions use no other conditions.
bool machine::condition_holds(uint32_t instruction) const {
    // 0 is EQ, 1 is NE, and larger values count as fulfilled. With Z clear, NE compares false with
    // false and holds.
    const uint32_t condition = instruction >> 28;
    return condition > 1 || (condition == 0) == ((flags() & z_flag) != 0);
}

bool machine::play_system_instruction(uint32_t instruction) {
    const uint32_t code = instruction & 0x0fffffff;
    const bool saved = (code & 1 << 22) != 0;
    const int source = static_cast<int>(code & 0xf);

    // This one is compared whole, because its top digit is part of the encoding and not a
    // condition.
    if (instruction == 0xf57ff06f) {
        note("isb");
    } else if ((code & 0x0f000f10) == 0x0e000f10) {
        play_coprocessor(code);
    } else if ((code & 0x0fbf0fff) == 0x010f0000) { // mrs
        // Bit 22 chooses the SPSR of the current mode. Otherwise the value is put together from
        // Unicorn's flags and the played mode and mask bits.
        set_reg(static_cast<int>(code >> 12 & 0xf), saved ? spsr[mode()] : flags() | cpsr);
    } else if ((code & 0x0ffffff0) == 0x016ff000) { // msr spsr_cxsf
        spsr[mode()] = reg(source);
    } else if ((code & 0x0ffffff0) ==
               0x0121f000) { // msr cpsr_c, which cannot leave these two modes
        // Only the low byte is replaced, so the A mask in bit 8 stays as it was.
        if (mode() != user_mode && mode() != hyp_mode)
            cpsr = (cpsr & ~0xff) | (reg(source) & 0xff);
    } else if ((code & 0x0ffffff0) == 0x012ef300) { // msr elr_hyp
        elr_hyp = reg(source);
    } else if (code == 0x0160006e) { // eret
        cpsr = spsr[hyp_mode] & ~flag_bits;
        next_pc = elr_hyp;
    } else if (code == 0x01400070) { // hvc 0
        note("hvc");
        // The old cpsr has to be saved, and the vector chosen by the old mode, before cpsr
        // changes. Calls from HYP mode enter at 0x08 and others at 0x14.
        elr_hyp = next_pc;
        spsr[hyp_mode] = cpsr;
        next_pc = (cp15["HVBAR"] & ~0x1f) + (mode() == hyp_mode ? 0x08 : 0x14);
        cpsr = 0x1c0 | hyp_mode;
    } else if (code >> 24 == 0xf) { // svc, answered as a debug monitor would
        note("svc:" + hex(code & 0xffffff) + ":" + hex(reg(0)));
        cpsr = (cpsr & ~0x1f) | supervisor_mode;
    } else {
        return false;
    }
    return true;
}

void machine::play_coprocessor(uint32_t instruction) {
    // For drain, opcode 1 is 0, CRn 7, CRm 10 and opcode 2 is 4, which makes 0x07a4. A key that is
    // not in the table makes at throw.
    const uint32_t key = (instruction >> 21 & 7) << 12 | (instruction >> 16 & 0xf) << 8 |
                         (instruction & 0xf) << 4 | (instruction >> 5 & 7);
    const std::string& name = cp15_names.at(key);
    const int number = static_cast<int>(instruction >> 12 & 0xf);
    if (key >> 12 == 4 && mode() != hyp_mode)
        ADD_FAILURE() << name << " is used outside HYP mode";

    // This has to come before the test of bit 20, because the operation is encoded as a read.
    // dirty_rounds goes from 3 to 2, 1 and 0, so the third round sets Z and ends the caller's
    // loop. It is not reset, so a later loop ends after one round.
    if (name == "test_clean") {
        note(name);
        const uint32_t result = --dirty_rounds > 0 ? 0 : z_flag;
        uc_reg_write(engine, UC_ARM_REG_APSR_NZCV, &result);
    } else if (instruction & 1 << 20) {
        set_reg(number, cp15[name]);
    } else if (name.starts_with("by_")) {
        // Repeats collapse into one word in the trace, while their values are all kept in lines.
        if (!trace.ends_with(name))
            note(name);
        lines.push_back(reg(number));
    } else if (std::islower(name[0])) {
        note(name);
        EXPECT_EQ(reg(number), 0) << name << " wants a value of zero";
    } else {
        note(name + "=" + hex(reg(number)));
        // The trace shows the value as written, but a later read finds the refused bits clear.
        cp15[name] = reg(number) & ~bits_that_stay_clear[name];
        last_written_from[name] = pc;
    }
    play_data_cache(name, reg(number));
}

// Whole-cache cleaning by test_clean counts only in the round that reports success. An
// invalidation that meets dirty lines would lose their data, so it is recorded as a fault.
void machine::play_data_cache(const std::string& operation, uint32_t address) {
    if (operation == "by_line")
        dirty_lines.erase(line_of(address));
    else if (operation == "clean_d" || (operation == "test_clean" && dirty_rounds <= 0))
        dirty_lines.clear();
    else if ((operation == "inv_d" || operation == "inv_i_d") && !dirty_lines.empty())
        cache_fault = "dirty lines are discarded at " + hex(pc);
}

// The size must be at least 64, or the unsigned subtraction wraps. The stop comes first, so pc is
// still the entry address when a run ends in the kernel.
bytes stopping_kernel(uint32_t size) {
    return le(stop_instruction) + sample_code(60) + bytes(size - 64, 0x5a);
}

linked_image image_with_kernel(uint32_t kernel_size) {
    return link_image(make_payload(stopping_kernel(kernel_size)));
}

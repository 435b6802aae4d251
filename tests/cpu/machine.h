// Steps the real image in Unicorn. Coprocessor 15, the processor's modes and the hypervisor call
// are played by this class, which so can be any processor and sees every operation.
#pragma once

#include "tests/support/support.h"

#include <set>
#include <unicorn/unicorn.h>

constexpr uint32_t user_mode = 0x10, supervisor_mode = 0x13, hyp_mode = 0x1a;
constexpr uint32_t cortex_a15 = 0x414fc0f0;

// A run stops at this instruction, so test kernels begin with it.
constexpr uint32_t stop_instruction = 0xe7f000f0;

class machine {
public:
    // The rest of the 4 GiB is dirty RAM.
    machine(const linked_image& linked, uint32_t load_address, uint32_t midr = cortex_a15);
    machine(const machine&) = delete;
    ~machine();

    // Each returns true if it reached a stop_instruction, and false at a branch to itself.
    bool run(uint32_t address);
    bool call(const std::string& routine);

    [[nodiscard]] uint32_t at(const std::string& symbol) const { return base + image[symbol]; }
    [[nodiscard]] uint32_t reg(int number) const;
    void set_reg(int number, uint32_t value);
    bytes read(uint32_t address, uint32_t size);
    void write(uint32_t address, const bytes& data);

    // Adds these routines, in an image at `origin`, to what `calls` records.
    void watch(const std::vector<std::string>& routines, uint32_t origin,
               const std::string& suffix = "");

    // Whether every store so far fell into one of the ranges [first, second).
    using range = std::pair<uint64_t, uint64_t>;
    [[nodiscard]] testing::AssertionResult wrote_only(const std::vector<range>& ranges) const;

    // Whether no dirty line has been run as code or discarded, and none is left. A line is dirty
    // from a store with the data cache on until an operation cleans it by address or with the whole
    // cache. Cleaning by entry or by displacement depends on a cache's shape, and is not played.
    [[nodiscard]] testing::AssertionResult wrote_everything_back() const;

    const linked_image& image;
    const uint32_t base;

    std::map<std::string, uint32_t> cp15; // by the names in machine.cpp
    std::map<std::string, uint32_t> bits_that_stay_clear;
    uint32_t cpsr = supervisor_mode; // without the condition flags
    std::map<uint32_t, uint32_t> spsr;

    // Coprocessor writes, barriers and traps, separated by blanks. A run of per-line operations
    // shows as one word, and its values are in `lines`.
    std::string trace;
    std::vector<uint32_t> lines;
    std::map<std::string, uint32_t> last_written_from;
    std::string calls;
    std::string output;
    std::vector<uint32_t> loads;
    uint32_t lowest_sp = UINT32_MAX;
    uint32_t pc = 0;

private:
    void step(uint32_t address);
    bool play_system_instruction(uint32_t instruction);
    void play_coprocessor(uint32_t instruction);
    void record_access(bool is_store, uint32_t address, int size);
    void play_data_cache(const std::string& operation, uint32_t address);
    void map(uint32_t address, uint32_t size);
    void note(const std::string& word);
    [[nodiscard]] uint32_t mode() const { return cpsr & 0x1f; }
    [[nodiscard]] uint32_t flags() const;
    [[nodiscard]] bool condition_holds(uint32_t instruction) const;

    uc_engine* engine = nullptr;
    std::map<uint32_t, std::string> watched;
    std::vector<uint32_t> stores;
    std::set<uint32_t> dirty_lines;
    std::string cache_fault; // the latest
    uint32_t next_pc = 0;
    uint32_t elr_hyp = 0;
    int dirty_rounds = 3; // for "test and clean"
    bool stopped = false;
};

// An image whose kernel stops the run at once.
linked_image image_with_kernel(uint32_t kernel_size = 64);
bytes stopping_kernel(uint32_t size);

// The emulated device CPU: an ARM926 (ARMv5TE, BE32) running a loaded image
// against the device model, on one of two cores (core.h). This part knows no
// engine: it lays out the memory map, starts the program, serves the traps
// (kernel calls with arguments from r0-r3 and the stack, semihosting), the
// bus register and the faults, writes the fault diagnoses with disassembly,
// keeps the instruction limit and the watchdog, and collects the figures.
//
// The run loop runs the core in slices of instructions; between slices (and
// at every trap) it polls the one place where a run is stopped from outside:
// the instruction limit, the watchdog, a stop signal and an interrupt request. A trap stops
// the core, is served here synchronously, and the core goes on behind it, so
// virtual time and ordering are those of the program alone.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "sim/emu/core.h"
#include "sim/emu/cycle_model.h"
#include "sim/emu/debug.h"
#include "sim/emu/disassembler.h"
#include "sim/emu/elf_image.h"
#include "sim/emu/mapped_memory.h"
#include "sim/platform/platform.h"

namespace tarn::emu {

enum class CoreKind { kDynarmic, kUnicorn };
const char* core_name(CoreKind kind);

struct EmulatorOptions {
  CoreKind core = CoreKind::kDynarmic;
  bool exact_faults = false;        // every bad access names its exact pc
  bool fast_memory = false;         // dynarmic: fastmem, unaligned accesses as the host's
  bool ir_memory = false;           // dynarmic: transfers in the JIT's IR (core.h's CoreOptions)
  bool page_table_memory = false;   // dynarmic: the page table, not fastmem (core.h)
  bool dead_flag_hints = true;      // see CoreOptions
  uint64_t max_instructions = 0;    // 0: no limit
  double watchdog_seconds = 0;      // wall-clock limit; 0: none
  bool lenient_window = false;      // window byte/halfword stores are reported, not fatal
  std::FILE* diagnostics = stderr;  // lenient-mode reports
  // Sees every block (the profile, the coverage, the cycle model); not owned.
  BlockObserver* block_observer = nullptr;
  // With a modelled ARM926 clock: the cycles the model's clock counts instead
  // of instructions (it must also see the blocks). Not owned.
  const CycleModel* cycle_model = nullptr;
};

class Emulator final : private CoreHost {
 public:
  // Maps the image and the fixed regions and sets the registers for _start;
  // kExitCpuFault with the reason if the core cannot be made or cannot report
  // blocks to an observer. The image and the platform must outlive it.
  static Result<std::unique_ptr<Emulator>> create(const ElfImage& image,
                                                  platform::Platform& platform,
                                                  const EmulatorOptions& options);
  ~Emulator() override;
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  // Runs the program until the run ends (the platform ended it, main
  // returned, or the core reported a fault, limit or watchdog) and returns
  // the figures for Platform::finish. An interrupt request returns early with
  // the run not ended; the caller decides how it ends.
  platform::CpuFigures run();

  platform::GuestMemory& memory() { return memory_; }

  // What a debugger gets from the program (the contract is in debug.h).
  uint32_t reg(unsigned n) const;
  void set_reg(unsigned n, uint32_t value);
  bool read_memory(uint32_t addr, std::span<uint8_t> out) const;
  bool write_memory(uint32_t addr, std::span<const uint8_t> data);
  void insert_breakpoint(uint32_t addr);
  void remove_breakpoint(uint32_t addr);
  bool insert_watchpoint(const Watchpoint& w);
  bool remove_watchpoint(const Watchpoint& w);
  Stop resume(Resume how);
  uint64_t instructions() const { return core_->instructions(); }
  Stop run_to(uint64_t count);
  void every_instructions(uint64_t every, std::function<void()> take) {
    take_every_ = every;
    take_ = std::move(take);
    next_take_ = core_->instructions() + every;
  }
  Result<void> own_memory() { return core_->own_memory(); }
  void request_interrupt();
  void end_run(platform::RunEnd why, const std::string& diagnosis) {
    end_by_cpu(why, 0, diagnosis);
  }
  bool ended() const { return ended_; }
  platform::CpuFigures figures() const;
  const char* core_name() const { return core_->name(); }
  std::vector<uint32_t> breakpoints() const { return {breakpoints_.begin(), breakpoints_.end()}; }
  std::vector<Watchpoint> watchpoints() const { return watches_.all(); }

 private:
  Emulator(const ElfImage& image, platform::Platform& platform, const EmulatorOptions& options);

  // resume() without the watchdog's accounting of stopped time.
  Stop run_to_stop(Resume how);

  // The stop for a hit of the device model's accesses during the trap just
  // served, if there was one.
  std::optional<Stop> device_watch_stop(const char* during);

  // Trap service; each returns false when the run has ended.
  bool kernel_call(uint32_t pc);
  uint32_t last_call_ = 0;  // the kernel call last served
  bool semihost(uint32_t after);
  // Ends the run for a reason the model did not see.
  void end_by_cpu(platform::RunEnd why, int32_t detail, const std::string& diagnosis);
  void fault(Stop::Fault kind, uint32_t pc, const std::string& diagnosis);
  // The one poll point: limit, watchdog, interrupt. Returns the stop, if any.
  std::optional<Stop> poll();
  bool watchdog_expired() const;
  Stop ended_stop() const;

  // CoreHost.
  uint32_t bus_read(uint32_t addr) override;
  void bus_write(uint32_t addr, uint32_t value) override;
  bool memory_fault(const MemoryFault& fault) override;

  // Diagnosis helpers.
  bool thumb() const;
  std::string instruction_at(uint32_t pc, bool thumb) const;
  // "at pc=0x...: strb r3, [r2, #3]" for the access that touched addr, or
  // "in the block at pc=0x..."; *pc is the instruction's or the block's.
  std::string access_site(const MemoryFault& fault, bool write, uint32_t* pc) const;
  uint32_t stack_high_water() const;
  // What the modelled CPU clock counts: cycles with a cycle model, else
  // instructions.
  uint64_t clock_count() const {
    return options_.cycle_model ? options_.cycle_model->cycles() : core_->instructions();
  }

  const ElfImage& image_;
  platform::Platform& platform_;
  EmulatorOptions options_;
  std::unique_ptr<Core> core_;
  MappedMemory memory_;
  Disassembler disassembler_;
  std::set<uint32_t> breakpoints_;
  WatchSet watches_;
  std::optional<uint32_t> watch_stop_pc_;  // the instruction a core watch stop is before
  std::optional<uint64_t> stop_at_;        // run_to's count
  uint64_t take_every_ = 0, next_take_ = 0;
  std::function<void()> take_;

  // Run state.
  bool started_ = false;
  bool ended_ = false;  // the run has ended; the core must not go on
  Stop last_fault_{Stop::kEnded};
  std::atomic<bool> interrupt_{false};
  uint64_t window_stores_reported_ = 0;
  std::chrono::steady_clock::time_point start_time_;  // less any time stopped
  std::chrono::steady_clock::time_point paused_at_;   // the last resume's return
};

}  // namespace tarn::emu

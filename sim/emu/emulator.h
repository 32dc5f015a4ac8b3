// The emulated core: an ARM926 (ARMv5TE, BE32) running a loaded image on
// Unicorn, with the kernel-call and semihosting traps, the bus register page
// and every fault routed to the device model.
//
// Unicorn stops after an undefined instruction even when its hook claims it,
// so a kernel call ends one uc_emu_start: the loop below serves the call and
// starts again behind the trap word. SVCs are served inside their hook and
// execution goes on. Nothing hooks every instruction: a block hook counts
// instructions and polls the limit and the watchdog, and write hooks cover
// only the word-only window and the read-only parts of writable pages.
#pragma once

#include <unicorn/unicorn.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "sim/emu/disassembler.h"
#include "sim/emu/elf_image.h"
#include "sim/emu/unicorn_memory.h"
#include "sim/platform/platform.h"

namespace tarn::emu {

struct EmulatorOptions {
  uint64_t max_instructions = 0;  // 0: no limit
  double watchdog_seconds = 0;    // wall-clock limit; 0: none
  bool lenient_window = false;    // window byte/halfword stores are reported, not fatal
  // Argument words of kernel call n (r0-r3, then the stack); tarnsim passes
  // Platform::kernel_call_arity.
  std::function<unsigned(uint32_t)> kernel_call_arity;
  std::FILE* diagnostics = stderr;  // lenient-mode reports
};

class Emulator {
 public:
  // Maps the image and the fixed regions; null with *error if Unicorn refuses.
  static std::unique_ptr<Emulator> create(const ElfImage& image, platform::Platform& platform,
                                          const EmulatorOptions& options, std::string* error);
  ~Emulator();
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  // Runs the program from _start until the run ends (the platform ended it,
  // main returned, or the core reported a fault, limit or watchdog) and
  // returns the figures for Platform::finish.
  platform::CpuFigures run();

  UnicornMemory& memory() { return *memory_; }

  // The run in pieces, for a debugger (emulator_debug.cpp): start, then
  // resume until the run ends or a breakpoint, a step or an interrupt pauses
  // it; figures once it has ended. Time stands still between resumes: the
  // model's clock moves only inside kernel calls, and the watchdog counts
  // only the time spent running.
  enum class Pause { kStep, kBreakpoint, kInterrupt, kEnded };
  void start();
  // interrupted() is asked every few thousand blocks while the core runs.
  Pause resume(bool step, const std::function<bool()>& interrupted);
  bool ended() const { return ended_; }
  // For a run that ended on a fault: SIGSEGV for a bad access (the window
  // included), SIGILL for an instruction the core cannot run; else 0.
  int fault_signal() const { return fault_signal_; }
  platform::CpuFigures figures() const;
  // Registers 0-15 and 16 for cpsr.
  uint32_t debug_register(unsigned n) const;
  void set_debug_register(unsigned n, uint32_t value);
  bool read_memory(uint32_t addr, std::span<uint8_t> out) const;
  bool write_memory(uint32_t addr, std::span<const uint8_t> bytes);
  bool insert_breakpoint(uint32_t addr);
  bool remove_breakpoint(uint32_t addr);

 private:
  Emulator(const ElfImage& image, platform::Platform& platform, const EmulatorOptions& options);
  bool map(std::string* error);

  // Runs from resume_at_ for at most `count` instructions (0: no limit),
  // serving kernel calls, until the run ends or the core pauses.
  void run_slice(uint64_t count);

  // Trap service.
  void kernel_call(uint32_t pc);
  void semihost();
  // Ends the run for a reason the model did not see and stops the core.
  void end_by_cpu(platform::RunEnd why, int32_t detail, const std::string& diagnosis);
  // signal: what a debugger is shown (SIGSEGV or SIGILL).
  void fault(int status, const std::string& diagnosis, int signal);
  bool watchdog_expired() const;

  // Diagnosis helpers.
  RegisterFile registers() const;
  uint32_t reg(int uc_reg) const;
  bool thumb() const;
  std::string instruction_at(uint32_t pc, bool thumb) const;
  // "at pc=0x...: strb r3, [r2, #3]" for the access that touched addr.
  std::string access_site(uint32_t addr, unsigned size, bool write) const;
  uint32_t stack_high_water() const;

  // Unicorn hooks.
  static void on_block(uc_engine* uc, uint64_t addr, uint32_t size, void* self);
  static bool on_invalid(uc_engine* uc, void* self);
  static void on_interrupt(uc_engine* uc, uint32_t intno, void* self);
  static void on_window_write(uc_engine* uc, uc_mem_type type, uint64_t addr, int size,
                              int64_t value, void* self);
  static void on_read_only_write(uc_engine* uc, uc_mem_type type, uint64_t addr, int size,
                                 int64_t value, void* self);
  static bool on_bad_access(uc_engine* uc, uc_mem_type type, uint64_t addr, int size, int64_t value,
                            void* self);
  static void on_breakpoint(uc_engine* uc, uint64_t addr, uint32_t size, void* self);
  static uint64_t on_bus_read(uc_engine* uc, uint64_t offset, unsigned size, void* self);
  static void on_bus_write(uc_engine* uc, uint64_t offset, unsigned size, uint64_t value,
                           void* self);

  const ElfImage& image_;
  platform::Platform& platform_;
  EmulatorOptions options_;
  uc_engine* uc_ = nullptr;
  std::unique_ptr<UnicornMemory> memory_;
  Disassembler disassembler_;

  // Run state.
  bool ended_ = false;         // the run has ended; the core must not go on
  bool trap_pending_ = false;  // an undefined instruction stopped the core
  uint64_t instructions_ = 0;
  uint64_t blocks_ = 0;
  uint32_t block_addr_ = 0;  // the block running now (for fault reports)
  uint32_t block_size_ = 0;
  uint64_t window_stores_reported_ = 0;
  std::chrono::steady_clock::time_point started_;

  // Debugging state.
  uint64_t resume_at_ = 0;  // where the core goes on; odd for Thumb state
  int fault_signal_ = 0;
  // The instruction a fault report names (access_site found it, or the
  // fetch or SVC that failed): where a debugger sees the core stop.
  mutable std::optional<uint32_t> site_pc_;
  std::map<uint32_t, uc_hook> breakpoints_;
  std::optional<uint32_t> step_over_;  // a breakpoint where the resume starts
  bool paused_ = false;                // a breakpoint or interrupt stopped the core
  Pause pause_ = Pause::kEnded;
  std::function<bool()> interrupted_;
  std::chrono::steady_clock::time_point paused_at_;
};

}  // namespace tarn::emu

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
#include <memory>
#include <string>

#include "sim/emu/disassembler.h"
#include "sim/emu/elf_image.h"
#include "sim/emu/unicorn_memory.h"
#include "sim/platform/platform.h"

namespace tarn::emu {

struct EmulatorOptions {
  uint64_t max_instructions = 0;    // 0: no limit
  double watchdog_seconds = 0;      // wall-clock limit; 0: none
  bool lenient_window = false;      // window byte/halfword stores are reported, not fatal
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

 private:
  Emulator(const ElfImage& image, platform::Platform& platform, const EmulatorOptions& options);
  bool map(std::string* error);

  // Trap service.
  void kernel_call(uint32_t pc);
  void semihost();
  // Ends the run for a reason the model did not see and stops the core.
  void end_by_cpu(platform::RunEnd why, int32_t detail, const std::string& diagnosis);
  void fault(int status, const std::string& diagnosis);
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
};

}  // namespace tarn::emu

// Unicorn's callbacks into the emulated core: block counting with the
// instruction limit and watchdog, kernel-call and semihosting traps, CPU
// exceptions, stores into the word-only window or read-only code, bad
// accesses, and the bus register page.
#include <fmt/format.h>

#include <cstdio>

#include "hostio/signals.h"
#include "sim/emu/emulator.h"

namespace tarn::emu {
namespace {

using platform::RunEnd;

// These callbacks turn events in the core into diagnoses, device accesses or the end of the run.
// Each gets its Emulator back through the opaque pointer registered with the hook. A block entry
// updates the location and the instruction count, then checks the reasons to stop; traps go to the
// run loop or to semihost(). Failures end in fault(), other endings in end_by_cpu(). Callbacks
// that can fault test ended_ first, so an event arriving after the end does not report a second
// one.
constexpr uint64_t kWatchdogPollBlocks = 0x1000;  // blocks between clock reads
constexpr uint64_t kMaxLenientReports = 20;
constexpr uint32_t kSwiException = 2;  // Unicorn's interrupt number for SVC

Emulator* self_of(void* p) { return static_cast<Emulator*>(p); }

// Number 2 has no case because on_interrupt sends it to semihost() before asking for a name.
const char* exception_name(uint32_t intno) {
  switch (intno) {
    case 1:
      return "undefined instruction";
    case 3:
      return "prefetch abort";
    case 4:
      return "data abort";
    case 5:
      return "IRQ";
    case 6:
      return "FIQ";
    case 7:
      return "breakpoint";
    default:
      return "exception";
  }
}

// The default relies on on_window_write having let aligned stores of four bytes or more pass, so a
// size of 4 here means a misaligned address.
const char* access_kind(int size) {
  switch (size) {
    case 1:
      return "byte";
    case 2:
      return "halfword";
    default:
      return "unaligned word";
  }
}

}  // namespace

void Emulator::on_block(uc_engine*, uint64_t addr, uint32_t size, void* p) {
  Emulator* self = self_of(p);
  self->block_addr_ = uint32_t(addr);
  self->block_size_ = size;
  // The whole block is counted on entry, so the limit has block granularity. With 96 counted and a
  // limit of 100, a 24-byte ARM block adds 6 and the run ends at 102; in Thumb state the same
  // bytes add 12.
  self->instructions_ += self->thumb() ? size / 2 : size / 4;
  // A limit of zero means no limit.
  if (self->options_.max_instructions && self->instructions_ >= self->options_.max_instructions) {
    self->end_by_cpu(RunEnd::kInstructionLimit, platform::kExitInstructionLimit,
                     fmt::format("instruction limit of {} reached at pc=0x{:08X}",
                                 self->options_.max_instructions, uint32_t(addr)));
  } else if (const int sig = hostio::stop_signal(); sig != 0 && self->platform_.between_lines()) {
    // A signal seen while between_lines() is false does not end the run in this block; a later
    // block asks again. The signal number is passed on as the status.
    self->end_by_cpu(
        RunEnd::kInterrupted, sig,
        fmt::format("interrupted by {} at pc=0x{:08X}", hostio::signal_name(sig), uint32_t(addr)));
  } else if (++self->blocks_ % kWatchdogPollBlocks == 0 && self->watchdog_expired()) {
    // The clock is asked only at every 4096th counted block, since the modulo test short-circuits
    // watchdog_expired().
    self->end_by_cpu(RunEnd::kWatchdog, platform::kExitWatchdog,
                     fmt::format("watchdog: {} s of wall-clock time elapsed at pc=0x{:08X}",
                                 self->options_.watchdog_seconds, uint32_t(addr)));
  }
}

bool Emulator::on_invalid(uc_engine*, void* p) {
  // Served by the run loop once Unicorn has stopped.
  self_of(p)->trap_pending_ = true;
  // True tells Unicorn the instruction was handled; false would end emulation with an
  // invalid-instruction error.
  return true;
}

void Emulator::on_interrupt(uc_engine*, uint32_t intno, void* p) {
  Emulator* self = self_of(p);
  if (self->ended_) {
    return;
  }
  if (intno == kSwiException) {
    self->semihost();
    return;
  }
  uint32_t pc = self->reg(UC_ARM_REG_PC);
  self->fault(platform::kExitCpuFault, fmt::format("{} at pc=0x{:08X}: {}", exception_name(intno),
                                                   pc, self->instruction_at(pc, self->thumb())));
}

void Emulator::on_window_write(uc_engine*, uc_mem_type, uint64_t addr, int size, int64_t, void* p) {
  Emulator* self = self_of(p);
  // Only aligned stores of at least a word pass. A halfword at offset 4 is diagnosed despite its
  // alignment, and so is a word at offset 2.
  if ((size >= 4 && addr % 4 == 0) || self->ended_) {
    return;
  }
  std::string diagnosis =
      fmt::format("{} store to 0x{:08X} in the word-only window {}", access_kind(size),
                  uint32_t(addr), self->access_site(uint32_t(addr), unsigned(size), true));
  if (!self->options_.lenient_window) {
    self->fault(platform::kExitWindowStore, diagnosis);
    return;
  }
  // The count starts at 1, so the 20th store prints both its diagnosis and the closing notice, and
  // the 21st prints nothing.
  uint64_t n = ++self->window_stores_reported_;
  if (n <= kMaxLenientReports) {
    std::fprintf(self->options_.diagnostics, "tarnsim: %s\n", diagnosis.c_str());
  }
  if (n == kMaxLenientReports) {
    std::fprintf(self->options_.diagnostics,
                 "tarnsim: further word-only window stores are not reported\n");
  }
}

// This serves read-only ranges on writable pages, where the page permission lets the store
// through. Stores refused by the permission itself reach on_bad_access as UC_MEM_WRITE_PROT.
void Emulator::on_read_only_write(uc_engine*, uc_mem_type, uint64_t addr, int size, int64_t,
                                  void* p) {
  Emulator* self = self_of(p);
  if (self->ended_) {
    return;
  }
  self->fault(platform::kExitCpuFault,
              fmt::format("write of {} bytes to read-only address 0x{:08X} {}", size,
                          uint32_t(addr), self->access_site(uint32_t(addr), unsigned(size), true)));
}

bool Emulator::on_bad_access(uc_engine*, uc_mem_type type, uint64_t addr, int size, int64_t,
                             void* p) {
  Emulator* self = self_of(p);
  if (self->ended_) {
    return false;
  }
  uint32_t a = uint32_t(addr);
  std::string diagnosis;
  switch (type) {
    case UC_MEM_FETCH_UNMAPPED:
    case UC_MEM_FETCH_PROT:
      // A fetch from kReturnAddress is the normal end, not a fault: r0 becomes the signed status,
      // so 0xFFFFFFFF gives -1. This needs the address to stay non-executable or unmapped.
      if (a == kReturnAddress) {
        self->end_by_cpu(RunEnd::kMainReturned, int32_t(self->reg(UC_ARM_REG_R0)), "");
        return false;
      }
      // The bad address is the jump's target, so the last block entered is named to show where the
      // jump came from.
      diagnosis = fmt::format(
          "instruction fetch from {} address 0x{:08X} after the block at pc=0x{:08X}",
          type == UC_MEM_FETCH_PROT ? "non-executable" : "unmapped", a, self->block_addr_);
      break;
    case UC_MEM_READ_UNMAPPED:
      diagnosis = fmt::format("read of {} bytes from unmapped address 0x{:08X} {}", size, a,
                              self->access_site(a, unsigned(size), false));
      break;
    case UC_MEM_WRITE_UNMAPPED:
      diagnosis = fmt::format("write of {} bytes to unmapped address 0x{:08X} {}", size, a,
                              self->access_site(a, unsigned(size), true));
      break;
    case UC_MEM_WRITE_PROT:
      diagnosis = fmt::format("write of {} bytes to read-only address 0x{:08X} {}", size, a,
                              self->access_site(a, unsigned(size), true));
      break;
    default:
      diagnosis = fmt::format("access of {} bytes to protected address 0x{:08X} {}", size, a,
                              self->access_site(a, unsigned(size), false));
      break;
  }
  self->fault(platform::kExitCpuFault, diagnosis);
  // False leaves the access unhandled, so Unicorn stops instead of retrying it.
  return false;
}

// Unicorn hands device callbacks little-endian values; the core is big-endian.
uint64_t Emulator::on_bus_read(uc_engine*, uint64_t offset, unsigned size, void* p) {
  Emulator* self = self_of(p);
  uint32_t addr = kBusPage.base + uint32_t(offset);
  if (self->ended_) {
    return 0;
  }
  // Registers are accessed as whole aligned words; a refused read still has to return a value,
  // hence the 0.
  if (size != 4 || offset % 4 != 0) {
    self->fault(platform::kExitCpuFault,
                fmt::format("{}-byte read of the bus register page at 0x{:08X} {}", size, addr,
                            self->access_site(addr, unsigned(size), false)));
    return 0;
  }
  // A register value of 0x00000001 is returned as 0x01000000, which the big-endian core loads as
  // 1.
  return __builtin_bswap32(self->platform_.bus_read(addr));
}

void Emulator::on_bus_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* p) {
  Emulator* self = self_of(p);
  uint32_t addr = kBusPage.base + uint32_t(offset);
  if (self->ended_) {
    return;
  }
  if (size != 4 || offset % 4 != 0) {
    self->fault(platform::kExitCpuFault,
                fmt::format("{}-byte write to the bus register page at 0x{:08X} {}", size, addr,
                            self->access_site(addr, unsigned(size), true)));
    return;
  }
  // The value is cut to 32 bits before the swap, so the bytes swapped are those of the stored
  // word.
  self->platform_.bus_write(addr, __builtin_bswap32(uint32_t(value)));
}

}  // namespace tarn::emu

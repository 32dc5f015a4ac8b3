// The emulator's run loop, trap service and fault diagnoses; see emulator.h
// for the shape and debug.h for the debugger's contract.
#include "sim/emu/emulator.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "common/byte_order.h"
#include "hostio/signals.h"
#include "sim/emu/armv5te_decode.h"
#include "sim/emu/armv5te_unpredictable.h"
#include "sim/emu/traps.h"
#include "sim/platform/kernel_call_table.h"

namespace tarn::emu {
namespace {

using platform::RunEnd;

// Instructions between polls of the watchdog and the interrupt flag: a few
// milliseconds on the JIT core.
constexpr uint64_t kSlice = uint64_t{1} << 24;
constexpr uint64_t kMaxLenientReports = 20;
// run_to steps one instruction at a time over the last this many: a core's
// budget may run over by the rest of a block (unless the core's budgets are
// exact, when a run that stops short is followed by single steps).
constexpr uint64_t kExactTail = 8192;

const char* access_kind(unsigned size) {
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

const char* core_name(CoreKind kind) { return kind == CoreKind::kUnicorn ? "unicorn" : "dynarmic"; }

Result<std::unique_ptr<Emulator>> Emulator::create(const ElfImage& image,
                                                   platform::Platform& platform,
                                                   const EmulatorOptions& options) {
  std::unique_ptr<Emulator> emu(new Emulator(image, platform, options));
  MemoryLayout layout = layout_of(image);
  CoreOptions core_options;
  core_options.exact_faults = options.exact_faults;
  core_options.fast_memory = options.fast_memory;
  core_options.ir_memory = options.ir_memory;
  // An observer is called from the translated code after every block: on
  // the page table, not under the host's alignment check, whose flag writes
  // around each call would cost more than the check saves (core.h).
  core_options.page_table_memory = options.page_table_memory || options.block_observer;
  core_options.dead_flag_hints = options.dead_flag_hints;
  auto core_made = options.core == CoreKind::kUnicorn
                       ? make_unicorn_core(layout, *emu, core_options)
                       : make_dynarmic_core(layout, *emu, core_options);
  if (!core_made) return Unexpected(std::move(core_made).error());
  emu->core_ = std::move(*core_made);
  if (options.block_observer && !emu->core_->observe_blocks(options.block_observer)) {
    return fail(kExitCpuFault,
                fmt::format("the {} core reports no blocks to observe", emu->core_->name()));
  }
  MappedMemory& mem = emu->memory_;
  mem.attach(emu->core_.get());
  for (const Segment& seg : image.segments) {
    mem.add_region({seg.vaddr, seg.memsz}, seg.writable);
  }
  for (const AddressRange& ro : image.read_only) {
    mem.add_read_only(ro);
  }
  for (const Mapping& m : layout.mappings) {
    if (m.range.base == kWordOnlyWindow.base || m.range.base == kKernelRegion.base ||
        m.range.base == kDefaultStack.base) {
      mem.add_region(m.range, true);
    }
  }

  // _start in ARM state, with the stack and a return address that ends the run.
  Core& core = *emu->core_;
  core.set_reg(13, image.init_stack ? static_cast<uint32_t>(image.init_stack->end())
                                    : static_cast<uint32_t>(kDefaultStack.end()));
  core.set_reg(14, kReturnAddress);
  core.set_reg(kCpsr, (core.reg(kCpsr) & ~kThumbBit));
  core.set_reg(15, image.entry);
  return emu;
}

Emulator::Emulator(const ElfImage& image, platform::Platform& platform,
                   const EmulatorOptions& options)
    : image_(image), platform_(platform), options_(options) {}

Emulator::~Emulator() = default;

platform::CpuFigures Emulator::run() {
  while (resume(Resume::kContinue).kind == Stop::kBreakpoint) {
  }
  return figures();
}

Stop Emulator::resume(Resume how) {
  // The watchdog counts running time only: time stopped in a debugger
  // between resumes is left out.
  auto now = std::chrono::steady_clock::now();
  if (!started_) {
    started_ = true;
    start_time_ = now;
  } else {
    start_time_ += now - paused_at_;
  }
  Stop stop = run_to_stop(how);
  paused_at_ = std::chrono::steady_clock::now();
  return stop;
}

Stop Emulator::run_to(uint64_t count) {
  stop_at_ = count;
  Stop stop = resume(Resume::kContinue);
  stop_at_.reset();
  return stop;
}

Stop Emulator::run_to_stop(Resume how) {
  bool step = how == Resume::kStep;
  // A resume from a watchpoint's stop runs that instruction first, unwatched.
  bool pass_watch = watch_stop_pc_ && *watch_stop_pc_ == core_->reg(15) && !watches_.empty();
  watch_stop_pc_.reset();
  // An exact budget's run that stopped before its first block: the next
  // steps to run_to's count, or else may pass a slice or snapshot point.
  bool stalled = false;
  while (!ended_) {
    if (auto stop = poll()) {
      return *stop;
    }
    uint64_t budget = kSlice;
    if (options_.max_instructions) {
      budget = std::min(budget, options_.max_instructions - core_->instructions());
    }
    if (take_every_ != 0) {
      if (core_->instructions() >= next_take_) {
        next_take_ = core_->instructions() + take_every_;
        take_();
      }
      budget = std::min(budget, next_take_ - core_->instructions());
    }
    if (stop_at_) {
      const uint64_t done = core_->instructions();
      if (done >= *stop_at_) return Stop{Stop::kStepped, core_->reg(15)};
      const uint64_t left = *stop_at_ - done;
      if (core_->exact_budget()) {
        budget = std::min(budget, left);
      } else {
        budget = left > kExactTail ? std::min(budget, left - kExactTail) : 1;
      }
    }
    if (stalled) {
      budget = stop_at_ ? 1 : kSlice;
    }
    if (step || pass_watch) {
      budget = 1;
    }
    if (pass_watch) core_->set_watchpoints(nullptr);
    const uint64_t before_run = core_->instructions();
    const bool exact = budget == 1 || (stop_at_ && before_run + budget == *stop_at_);
    CoreStop s = exact ? core_->run_exact(budget) : core_->run(budget);
    // Once run_to's budget stopped short, single steps reach its count: a
    // budgeted run there would stop short again (on Unicorn each try costs
    // the block's translation anew after the step's).
    stalled = (s.kind == CoreStop::kBudget && core_->instructions() == before_run) ||
              (stalled && stop_at_.has_value());
    if (pass_watch) {
      core_->set_watchpoints(&watches_);
      pass_watch = false;
    }
    if (ended_) {
      break;
    }
    std::optional<Stop> device_stop;
    switch (s.kind) {
      case CoreStop::kBudget:
      case CoreStop::kHalted:
        break;
      case CoreStop::kUndefined:
        if (!kernel_call(s.pc)) continue;
        device_stop = device_watch_stop("kernel call");
        break;
      case CoreStop::kSvc:
        if (!semihost(s.pc)) continue;
        device_stop = device_watch_stop("semihosting call");
        break;
      case CoreStop::kBreakpoint:
        return Stop{Stop::kBreakpoint, s.pc};
      case CoreStop::kWatch: {
        watch_stop_pc_ = s.pc;
        Stop stop{Stop::kWatchpoint, s.pc};
        stop.watch = core_->watch_hit();
        return stop;
      }
      case CoreStop::kException:
        fault(Stop::kOtherFault, s.pc,
              fmt::format("{} at pc=0x{:08X}: {}", s.what, s.pc, instruction_at(s.pc, thumb())));
        continue;
      case CoreStop::kFault:
        if (!ended_) {  // the core stopped on a fault the emulator did not end the run for
          fault(Stop::kOtherFault, s.pc, fmt::format("the core stopped at pc=0x{:08X}", s.pc));
        }
        continue;
      case CoreStop::kReturned:
        end_by_cpu(RunEnd::kMainReturned, static_cast<int32_t>(core_->reg(0)), "");
        continue;
      case CoreStop::kError:
        fault(Stop::kOtherFault, s.pc,
              fmt::format("the core stopped at pc=0x{:08X}: {}", s.pc, s.what));
        continue;
    }
    if (device_stop) {
      return *device_stop;
    }
    if (step) {
      if (auto stop = poll()) {
        return *stop;
      }
      // A halt asked for by an interrupt that was served before it reached
      // the core (the run had already stopped) stops the core's next run at
      // once: the step is still to be made.
      if (s.kind == CoreStop::kHalted && core_->instructions() == before_run) continue;
      return Stop{Stop::kStepped, core_->reg(15)};
    }
    // The core passes over a breakpoint at the first instruction of each
    // run; only the resume's own first instruction may be passed over, so a
    // breakpoint behind a trap or at a slice boundary stops here.
    if (uint32_t pc = core_->reg(15); breakpoints_.count(pc)) {
      return Stop{Stop::kBreakpoint, pc};
    }
  }
  return ended_stop();
}

std::optional<Stop> Emulator::poll() {
  if (ended_) {
    return ended_stop();
  }
  if (options_.max_instructions && core_->instructions() >= options_.max_instructions) {
    end_by_cpu(RunEnd::kInstructionLimit, 0,
               fmt::format("instruction limit of {} reached at pc=0x{:08X}",
                           options_.max_instructions, core_->reg(15)));
    return ended_stop();
  }
  if (watchdog_expired()) {
    end_by_cpu(RunEnd::kWatchdog, 0,
               fmt::format("watchdog: {} s of wall-clock time elapsed at pc=0x{:08X}",
                           options_.watchdog_seconds, core_->reg(15)));
    return ended_stop();
  }
  // A stop signal ends the run here, between console lines (hostio/signals.h).
  if (const int sig = platform_.stop_signal(); sig != 0 && platform_.between_lines()) {
    end_by_cpu(
        RunEnd::kInterrupted, sig,
        fmt::format("interrupted by {} at pc=0x{:08X}", hostio::signal_name(sig), core_->reg(15)));
    return ended_stop();
  }
  if (interrupt_.exchange(false)) {
    return Stop{Stop::kInterrupted, core_->reg(15)};
  }
  return std::nullopt;
}

Stop Emulator::ended_stop() const {
  Stop stop = last_fault_;
  if (stop.kind != Stop::kFault) {
    stop = Stop{Stop::kEnded, core_->reg(15)};
  }
  stop.end = platform_.end();
  return stop;
}

void Emulator::request_interrupt() {
  interrupt_ = true;
  core_->halt();
}

bool Emulator::kernel_call(uint32_t pc) {
  bool in_thumb = thumb();
  uint8_t b[4];
  std::optional<uint32_t> number;
  uint32_t word = 0;
  if (!in_thumb && core_->read(pc, b)) {
    word = load_be32(b);
    number = kernel_trap_number(word);
  }
  if (!number) {
    // Why a defined ARMv5TE instruction is undefined here: the thread's
    // mode, or operands the architecture leaves UNPREDICTABLE.
    const char* why = "";
    constexpr const char* kUnpredictable = " (unpredictable on ARMv5TE, refused)";
    if (in_thumb) {
      uint8_t h[2];
      if (core_->read(pc, h) && thumb_v5te_defined(load_be16(h)) &&
          thumb_unpredictable(load_be16(h))) {
        why = kUnpredictable;
      }
    } else if (arm_is_coprocessor(word)) {
      why = " (no coprocessor answers in User mode, where the thread runs)";
    } else if (arm_user_mode_unpredictable(word)) {
      why = " (unpredictable in User mode, where the thread runs)";
    } else if (arm_v5te_defined(word) && arm_unpredictable(word)) {
      why = kUnpredictable;
    }
    fault(Stop::kUndefinedInstruction, pc,
          fmt::format("undefined instruction at pc=0x{:08X}: {}{}", pc,
                      instruction_at(pc, in_thumb), why));
    return false;
  }
  uint32_t n = *number;
  last_call_ = n;
  if (n >= platform::kKernelCallCount) {
    fault(Stop::kUndefinedInstruction, pc,
          fmt::format("kernel call {} does not exist (trap word 0x{:08X} at pc=0x{:08X})", n, word,
                      pc));
    return false;
  }

  // Arguments: r0-r3, then the words at [sp], [sp+4], ...
  const unsigned arity = platform::kernel_call_arity(n);
  uint32_t args[platform::kMaxKernelCallArity];
  uint32_t sp = core_->reg(13);
  for (unsigned i = 0; i < arity; ++i) {
    if (i < 4) {
      args[i] = core_->reg(i);
    } else if (!memory_.read_word(sp + 4 * (i - 4), args[i])) {
      fault(Stop::kBadAccess, pc,
            fmt::format("kernel call {} at pc=0x{:08X}: argument {} at 0x{:08X} is unreadable", n,
                        pc, i + 1, sp + 4 * (i - 4)));
      return false;
    }
  }
  platform_.cpu_progress(clock_count());
  platform::CallResult result =
      platform_.kernel_call(n, std::span<const uint32_t>(args, arity), memory_);
  core_->set_reg(0, result.value);
  core_->set_reg(15, pc + 4);  // kernel calls are ARM code
  if (result.stop) {
    ended_ = true;
    return false;
  }
  return true;
}

bool Emulator::semihost(uint32_t after) {
  bool in_thumb = thumb();
  uint32_t at = after - (in_thumb ? 2 : 4);
  uint8_t b[4] = {};
  bool ok = in_thumb ? core_->read(at, std::span<uint8_t>(b, 2)) && is_thumb_semihost(load_be16(b))
                     : core_->read(at, b) && is_arm_semihost(load_be32(b));
  if (!ok) {
    fault(Stop::kOtherFault, at,
          fmt::format("SVC at pc=0x{:08X} is no semihosting call: {}", at,
                      instruction_at(at, in_thumb)));
    return false;
  }
  platform_.cpu_progress(clock_count());
  platform::CallResult result = platform_.semihost(core_->reg(0), core_->reg(1), memory_);
  core_->set_reg(0, result.value);
  core_->set_reg(15, after);
  if (result.stop) {
    ended_ = true;
    return false;
  }
  return true;
}

void Emulator::end_by_cpu(RunEnd why, int32_t detail, const std::string& diagnosis) {
  if (ended_) {
    return;
  }
  ended_ = true;
  platform_.end_by_cpu(why, detail, diagnosis);
  core_->halt();
}

void Emulator::fault(Stop::Fault kind, uint32_t pc, const std::string& diagnosis) {
  if (ended_) {
    return;
  }
  last_fault_ = Stop{Stop::kFault, pc, kind};
  end_by_cpu(RunEnd::kCpuFault, 0, diagnosis);
}

bool Emulator::watchdog_expired() const {
  return options_.watchdog_seconds > 0 &&
         std::chrono::duration<double>(std::chrono::steady_clock::now() - start_time_).count() >=
             options_.watchdog_seconds;
}

uint32_t Emulator::bus_read(uint32_t addr) {
  platform_.cpu_progress(clock_count());
  return platform_.bus_read(addr);
}

void Emulator::bus_write(uint32_t addr, uint32_t value) {
  platform_.cpu_progress(clock_count());
  platform_.bus_write(addr, value);
}

bool Emulator::memory_fault(const MemoryFault& f) {
  if (ended_) {
    return true;
  }
  uint32_t a = f.addr;
  uint32_t pc = 0;
  bool write = f.kind != FaultKind::kUnmappedRead && f.kind != FaultKind::kBusRead &&
               f.kind != FaultKind::kProtected;
  std::string site = access_site(f, write, &pc);
  Stop::Fault kind = Stop::kBadAccess;
  std::string diagnosis;
  switch (f.kind) {
    case FaultKind::kWindowStore: {
      diagnosis = fmt::format("{} store to 0x{:08X} in the word-only window {}",
                              access_kind(f.size), a, site);
      if (options_.lenient_window) {
        uint64_t n = ++window_stores_reported_;
        if (n <= kMaxLenientReports) {
          std::fprintf(options_.diagnostics, "tarnsim: %s\n", diagnosis.c_str());
        }
        if (n == kMaxLenientReports) {
          std::fprintf(options_.diagnostics,
                       "tarnsim: further word-only window stores are not reported\n");
        }
        return false;
      }
      last_fault_ = Stop{Stop::kFault, pc, Stop::kWindowStore};
      last_fault_.fault_counted = f.counted;
      last_fault_.fault_registers_before = f.registers_before;
      end_by_cpu(RunEnd::kWindowStore, 0, diagnosis);
      return true;
    }
    case FaultKind::kReadOnlyWrite:
      diagnosis =
          fmt::format("write of {} bytes to read-only address 0x{:08X} {}", f.size, a, site);
      break;
    case FaultKind::kUnmappedRead:
      diagnosis =
          fmt::format("read of {} bytes from unmapped address 0x{:08X} {}", f.size, a, site);
      break;
    case FaultKind::kUnmappedWrite:
      diagnosis = fmt::format("write of {} bytes to unmapped address 0x{:08X} {}", f.size, a, site);
      break;
    case FaultKind::kProtected:
      diagnosis =
          fmt::format("access of {} bytes to protected address 0x{:08X} {}", f.size, a, site);
      break;
    case FaultKind::kFetchUnmapped:
    case FaultKind::kFetchNonExecutable:
      diagnosis = fmt::format(
          "instruction fetch from {} address 0x{:08X} after the block at pc=0x{:08X}",
          f.kind == FaultKind::kFetchNonExecutable ? "non-executable" : "unmapped", a, f.block_pc);
      pc = a;
      break;
    case FaultKind::kBusRead:
      diagnosis =
          fmt::format("{}-byte read of the bus register page at 0x{:08X} {}", f.size, a, site);
      break;
    case FaultKind::kBusWrite:
      diagnosis =
          fmt::format("{}-byte write to the bus register page at 0x{:08X} {}", f.size, a, site);
      break;
  }
  fault(kind, pc, diagnosis);
  last_fault_.fault_counted = f.counted;
  last_fault_.fault_registers_before = f.registers_before;
  return true;
}

// The debugger's seam.

uint32_t Emulator::reg(unsigned n) const { return core_->reg(n); }

void Emulator::set_reg(unsigned n, uint32_t value) { core_->set_reg(n, value); }

bool Emulator::read_memory(uint32_t addr, std::span<uint8_t> out) const {
  return core_->read(addr, out);
}

bool Emulator::write_memory(uint32_t addr, std::span<const uint8_t> data) {
  return core_->write(addr, data);
}

std::optional<Stop> Emulator::device_watch_stop(const char* during) {
  auto hit = memory_.take_hit();
  if (!hit) return std::nullopt;
  Stop stop{Stop::kWatchpoint, core_->reg(15)};
  stop.watch = hit;
  std::string call = during;
  if (std::string_view(during) == "kernel call") {
    for (const platform::KernelCall& k : platform::kKernelCalls) {
      if (k.number == last_call_) call = fmt::format("TARN_{}", k.name);
    }
  }
  stop.device_access =
      fmt::format("the device model {} {} bytes at 0x{:08x} in {}", hit->write ? "wrote" : "read",
                  hit->access_size, hit->access_addr, call);
  return stop;
}

bool Emulator::insert_watchpoint(const Watchpoint& w) {
  if (!watches_.insert(w)) return false;
  core_->set_watchpoints(&watches_);
  memory_.set_watchpoints(&watches_);
  return true;
}

bool Emulator::remove_watchpoint(const Watchpoint& w) {
  watches_.remove(w);
  core_->set_watchpoints(&watches_);
  memory_.set_watchpoints(&watches_);
  return true;
}

void Emulator::insert_breakpoint(uint32_t addr) {
  breakpoints_.insert(addr);
  core_->set_breakpoint(addr, true);
}

void Emulator::remove_breakpoint(uint32_t addr) {
  breakpoints_.erase(addr);
  core_->set_breakpoint(addr, false);
}

platform::CpuFigures Emulator::figures() const {
  platform::CpuFigures figures;
  figures.cpu = "emulator";
  figures.core = core_->name();
  figures.instructions = core_->instructions();
  if (image_.init_stack) {
    figures.stack_high_water = stack_high_water();
  }
  return figures;
}

// Diagnosis helpers.

bool Emulator::thumb() const { return core_->reg(kCpsr) & kThumbBit; }

std::string Emulator::instruction_at(uint32_t pc, bool in_thumb) const {
  // A Thumb instruction may be the last halfword of a mapping.
  uint8_t code[4];
  size_t n = 4;
  if (!core_->read(pc, code) && (!in_thumb || !core_->read(pc, std::span<uint8_t>(code, n = 2)))) {
    return "(unreadable)";
  }
  return disassembler_.text(std::span<const uint8_t>(code, n), pc, in_thumb);
}

std::string Emulator::access_site(const MemoryFault& f, bool write, uint32_t* pc) const {
  *pc = f.pc.value_or(f.block_pc);
  if (f.pc) {
    return fmt::format("at pc=0x{:08X}: {}", *f.pc, instruction_at(*f.pc, thumb()));
  }
  uint32_t code_size = std::min<uint32_t>(f.block_size, 4096);
  std::vector<uint8_t> code(code_size);
  if (f.registers_current && code_size > 0 && core_->read(f.block_pc, code)) {
    RegisterFile regs{};
    for (unsigned i = 0; i < 16; ++i) {
      regs[i] = core_->reg(i);
    }
    if (auto site =
            disassembler_.find_access(code, f.block_pc, thumb(), f.addr, f.size, write, regs)) {
      *pc = site->pc;
      return fmt::format("at pc=0x{:08X}: {}", site->pc, site->text);
    }
  }
  return fmt::format("in the block at pc=0x{:08X}", f.block_pc);
}

uint32_t Emulator::stack_high_water() const {
  const AddressRange& stack = *image_.init_stack;
  std::vector<uint8_t> bytes(stack.size);
  if (!core_->read(stack.base, bytes)) {
    return 0;
  }
  // The stack starts zero-filled and grows down: the lowest non-zero byte
  // marks the deepest point reached.
  // Stack slots are words: a pushed small value has zero leading bytes.
  auto first = std::find_if(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0; });
  size_t lowest = static_cast<size_t>(first - bytes.begin()) & ~size_t{3};
  return static_cast<uint32_t>(bytes.size() - lowest);
}

}  // namespace tarn::emu

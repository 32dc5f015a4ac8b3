// The emulated core and its run loop; see emulator.h for the shape.
#include "sim/emu/emulator.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <vector>

#include "sim/emu/traps.h"

namespace tarn::emu {
namespace {

using platform::RunEnd;

constexpr uint32_t kPage = 0x1000;
constexpr unsigned kMaxArity = 16;
constexpr uint64_t kWatchdogPollBlocks = 0x1000;  // blocks between clock reads
constexpr uint64_t kMaxLenientReports = 20;
constexpr uint32_t kSwiException = 2;  // Unicorn's interrupt number for SVC

Emulator* self_of(void* p) { return static_cast<Emulator*>(p); }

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

std::unique_ptr<Emulator> Emulator::create(const ElfImage& image, platform::Platform& platform,
                                           const EmulatorOptions& options, std::string* error) {
  std::unique_ptr<Emulator> emu(new Emulator(image, platform, options));
  if (!emu->map(error)) {
    return nullptr;
  }
  return emu;
}

Emulator::Emulator(const ElfImage& image, platform::Platform& platform,
                   const EmulatorOptions& options)
    : image_(image), platform_(platform), options_(options) {}

Emulator::~Emulator() {
  if (uc_) {
    uc_close(uc_);
  }
}

bool Emulator::map(std::string* error) {
  auto failed = [&](const char* what, uc_err err) {
    *error = fmt::format("{}: {}", what, uc_strerror(err));
    return false;
  };
  uc_err err = uc_open(UC_ARCH_ARM, uc_mode(UC_MODE_ARM | UC_MODE_BIG_ENDIAN), &uc_);
  if (err != UC_ERR_OK) {
    uc_ = nullptr;
    return failed("cannot start the emulator", err);
  }
  if ((err = uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_926)) != UC_ERR_OK) {
    return failed("cannot select the ARM926 core", err);
  }
  memory_ = std::make_unique<UnicornMemory>(uc_);

  // Image pages take the union of the permissions of the segments in them;
  // runs of pages with equal permissions become one mapping.
  std::map<uint32_t, uint32_t> pages;
  for (const Segment& seg : image_.segments) {
    uint32_t perms =
        UC_PROT_READ | (seg.writable ? UC_PROT_WRITE : 0) | (seg.executable ? UC_PROT_EXEC : 0);
    for (uint64_t p = seg.vaddr & ~uint64_t{kPage - 1}; p < uint64_t{seg.vaddr} + seg.memsz;
         p += kPage) {
      pages[uint32_t(p)] |= perms;
    }
  }
  for (auto it = pages.begin(); it != pages.end();) {
    uint32_t base = it->first, perms = it->second;
    uint64_t end = uint64_t{base} + kPage;
    for (++it; it != pages.end() && it->first == end && it->second == perms; ++it) {
      end += kPage;
    }
    if ((err = uc_mem_map(uc_, base, end - base, perms)) != UC_ERR_OK) {
      return failed("cannot map the image", err);
    }
  }
  for (const Segment& seg : image_.segments) {
    if (!seg.data.empty() &&
        (err = uc_mem_write(uc_, seg.vaddr, seg.data.data(), seg.data.size())) != UC_ERR_OK) {
      return failed("cannot load the image", err);
    }
    memory_->add_region({seg.vaddr, seg.memsz}, seg.writable);
  }

  // Read-only sections sharing a writable page with data are guarded by a
  // write hook; on pages of their own the page permission does it.
  uc_hook hook;
  for (const AddressRange& ro : image_.read_only) {
    memory_->add_read_only(ro);
    bool guarded = true;
    for (uint64_t p = ro.base & ~uint64_t{kPage - 1}; p < ro.end(); p += kPage) {
      auto page = pages.find(uint32_t(p));
      if (page != pages.end() && (page->second & UC_PROT_WRITE)) {
        guarded = false;
      }
    }
    if (!guarded &&
        uc_hook_add(uc_, &hook, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&on_read_only_write),
                    this, ro.base, ro.end() - 1) != UC_ERR_OK) {
      return failed("cannot guard the image's code", UC_ERR_HOOK);
    }
  }

  // The fixed regions.
  struct Fixed {
    AddressRange range;
    bool wanted;
  };
  for (const Fixed& f : {Fixed{kWordOnlyWindow, true}, Fixed{kKernelRegion, true},
                         Fixed{kDefaultStack, !image_.init_stack.has_value()}}) {
    if (!f.wanted) {
      continue;
    }
    if ((err = uc_mem_map(uc_, f.range.base, f.range.size, UC_PROT_READ | UC_PROT_WRITE)) !=
        UC_ERR_OK) {
      return failed("cannot map the device memory", err);
    }
    memory_->add_region(f.range, true);
  }
  if ((err = uc_mmio_map(uc_, kBusPage.base, kBusPage.size, &on_bus_read, this, &on_bus_write,
                         this)) != UC_ERR_OK) {
    return failed("cannot map the bus register page", err);
  }

  // Hooks: none runs per instruction.
  struct HookSpec {
    int type;
    void* callback;
    uint64_t begin, end;
  };
  const HookSpec hooks[] = {
      {UC_HOOK_BLOCK, reinterpret_cast<void*>(&on_block), 1, 0},
      {UC_HOOK_INSN_INVALID, reinterpret_cast<void*>(&on_invalid), 1, 0},
      {UC_HOOK_INTR, reinterpret_cast<void*>(&on_interrupt), 1, 0},
      {UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&on_window_write), kWordOnlyWindow.base,
       kWordOnlyWindow.end() - 1},
      {UC_HOOK_MEM_UNMAPPED | UC_HOOK_MEM_PROT, reinterpret_cast<void*>(&on_bad_access), 1, 0},
  };
  for (const HookSpec& h : hooks) {
    if ((err = uc_hook_add(uc_, &hook, h.type, h.callback, this, h.begin, h.end)) != UC_ERR_OK) {
      return failed("cannot install the emulator's hooks", err);
    }
  }
  return true;
}

platform::CpuFigures Emulator::run() {
  started_ = std::chrono::steady_clock::now();
  uint32_t sp =
      image_.init_stack ? uint32_t(image_.init_stack->end()) : uint32_t(kDefaultStack.end());
  uint32_t lr = kReturnAddress;
  uc_reg_write(uc_, UC_ARM_REG_SP, &sp);
  uc_reg_write(uc_, UC_ARM_REG_LR, &lr);

  uint64_t begin = image_.entry;  // even: ARM state
  while (!ended_) {
    trap_pending_ = false;
    uc_err err = uc_emu_start(uc_, begin, kReturnAddress, 0, 0);
    if (ended_) {
      break;
    }
    uint32_t pc = reg(UC_ARM_REG_PC);
    if (trap_pending_) {
      kernel_call(pc);
      if (!ended_ && watchdog_expired()) {
        end_by_cpu(
            RunEnd::kWatchdog, platform::kExitWatchdog,
            fmt::format("watchdog: {} s of wall-clock time elapsed", options_.watchdog_seconds));
      }
      begin = uint64_t{pc} + 4;  // kernel calls are ARM code
      continue;
    }
    if (err == UC_ERR_OK && pc == kReturnAddress) {
      end_by_cpu(RunEnd::kMainReturned, int32_t(reg(UC_ARM_REG_R0)), "");
      break;
    }
    fault(platform::kExitCpuFault,
          fmt::format("the core stopped at pc=0x{:08X}: {}", pc, uc_strerror(err)));
  }

  platform::CpuFigures figures;
  figures.cpu = "emulator";
  figures.instructions = instructions_;
  if (image_.init_stack) {
    figures.stack_high_water = stack_high_water();
  }
  return figures;
}

void Emulator::kernel_call(uint32_t pc) {
  bool in_thumb = thumb();
  uint32_t word = 0;
  uint8_t b[4];
  if (in_thumb || uc_mem_read(uc_, pc, b, 4) != UC_ERR_OK ||
      !kernel_trap_number(word = uint32_t(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3])) {
    fault(platform::kExitCpuFault, fmt::format("undefined instruction at pc=0x{:08X}: {}", pc,
                                               instruction_at(pc, in_thumb)));
    return;
  }
  uint32_t n = *kernel_trap_number(word);
  if (n >= kKernelCallCount) {
    fault(platform::kExitCpuFault,
          fmt::format("kernel call {} does not exist (trap word 0x{:08X} at pc=0x{:08X})", n, word,
                      pc));
    return;
  }

  // Arguments: r0-r3, then the words at [sp], [sp+4], ...
  unsigned arity =
      std::min(options_.kernel_call_arity ? options_.kernel_call_arity(n) : 4u, kMaxArity);
  uint32_t args[kMaxArity];
  const int arg_regs[] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3};
  uint32_t sp = reg(UC_ARM_REG_SP);
  for (unsigned i = 0; i < arity; ++i) {
    if (i < 4) {
      args[i] = reg(arg_regs[i]);
    } else if (!memory_->read_word(sp + 4 * (i - 4), args[i])) {
      fault(platform::kExitCpuFault,
            fmt::format("kernel call {} at pc=0x{:08X}: argument {} at 0x{:08X} is unreadable", n,
                        pc, i + 1, sp + 4 * (i - 4)));
      return;
    }
  }
  platform::CallResult result =
      platform_.kernel_call(n, std::span<const uint32_t>(args, arity), *memory_);
  uc_reg_write(uc_, UC_ARM_REG_R0, &result.value);
  if (result.stop) {
    ended_ = true;
  }
}

void Emulator::semihost() {
  uint32_t pc = reg(UC_ARM_REG_PC);  // already past the SVC
  bool in_thumb = thumb();
  uint8_t b[4] = {};
  bool ok;
  if (in_thumb) {
    ok = uc_mem_read(uc_, pc - 2, b, 2) == UC_ERR_OK &&
         is_thumb_semihost(uint16_t(b[0] << 8 | b[1]));
  } else {
    ok = uc_mem_read(uc_, pc - 4, b, 4) == UC_ERR_OK &&
         is_arm_semihost(uint32_t(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]);
  }
  uint32_t at = pc - (in_thumb ? 2 : 4);
  if (!ok) {
    fault(platform::kExitCpuFault, fmt::format("SVC at pc=0x{:08X} is no semihosting call: {}", at,
                                               instruction_at(at, in_thumb)));
    return;
  }
  platform::CallResult result =
      platform_.semihost(reg(UC_ARM_REG_R0), reg(UC_ARM_REG_R1), *memory_);
  uc_reg_write(uc_, UC_ARM_REG_R0, &result.value);
  if (result.stop) {
    ended_ = true;
    uc_emu_stop(uc_);
  }
}

void Emulator::end_by_cpu(RunEnd why, int32_t detail, const std::string& diagnosis) {
  if (ended_) {
    return;
  }
  ended_ = true;
  platform_.end_by_cpu(why, detail, diagnosis);
  uc_emu_stop(uc_);
}

void Emulator::fault(int status, const std::string& diagnosis) {
  end_by_cpu(RunEnd::kCpuFault, status, diagnosis);
}

bool Emulator::watchdog_expired() const {
  return options_.watchdog_seconds > 0 &&
         std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count() >=
             options_.watchdog_seconds;
}

uint32_t Emulator::reg(int uc_reg) const {
  uint32_t v = 0;
  uc_reg_read(uc_, uc_reg, &v);
  return v;
}

bool Emulator::thumb() const { return reg(UC_ARM_REG_CPSR) & kThumbBit; }

RegisterFile Emulator::registers() const {
  RegisterFile regs{};
  for (int i = 0; i < 13; ++i) {
    regs[i] = reg(UC_ARM_REG_R0 + i);
  }
  regs[13] = reg(UC_ARM_REG_SP);
  regs[14] = reg(UC_ARM_REG_LR);
  regs[15] = reg(UC_ARM_REG_PC);
  return regs;
}

std::string Emulator::instruction_at(uint32_t pc, bool in_thumb) const {
  // A Thumb instruction may be the last halfword of a mapping.
  uint8_t code[4];
  size_t n = 4;
  if (uc_mem_read(uc_, pc, code, n) != UC_ERR_OK &&
      (!in_thumb || uc_mem_read(uc_, pc, code, n = 2) != UC_ERR_OK)) {
    return "(unreadable)";
  }
  return disassembler_.text(std::span<const uint8_t>(code, n), pc, in_thumb);
}

std::string Emulator::access_site(uint32_t addr, unsigned size, bool write) const {
  uint32_t code_size = std::min<uint32_t>(block_size_, 4096);
  std::vector<uint8_t> code(code_size);
  if (code_size > 0 && uc_mem_read(uc_, block_addr_, code.data(), code_size) == UC_ERR_OK) {
    if (auto site =
            disassembler_.find_access(code, block_addr_, thumb(), addr, size, write, registers())) {
      return fmt::format("at pc=0x{:08X}: {}", site->pc, site->text);
    }
  }
  return fmt::format("in the block at pc=0x{:08X}", block_addr_);
}

uint32_t Emulator::stack_high_water() const {
  const AddressRange& stack = *image_.init_stack;
  std::vector<uint8_t> bytes(stack.size);
  if (uc_mem_read(uc_, stack.base, bytes.data(), bytes.size()) != UC_ERR_OK) {
    return 0;
  }
  // The stack starts zero-filled and grows down: the lowest non-zero byte
  // marks the deepest point reached.
  // Stack slots are words: a pushed small value has zero leading bytes.
  auto first = std::find_if(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0; });
  size_t lowest = size_t(first - bytes.begin()) & ~size_t{3};
  return uint32_t(bytes.size() - lowest);
}

// --- hooks -------------------------------------------------------------------

void Emulator::on_block(uc_engine*, uint64_t addr, uint32_t size, void* p) {
  Emulator* self = self_of(p);
  self->block_addr_ = uint32_t(addr);
  self->block_size_ = size;
  self->instructions_ += self->thumb() ? size / 2 : size / 4;
  if (self->options_.max_instructions && self->instructions_ >= self->options_.max_instructions) {
    self->end_by_cpu(RunEnd::kInstructionLimit, platform::kExitInstructionLimit,
                     fmt::format("instruction limit of {} reached at pc=0x{:08X}",
                                 self->options_.max_instructions, uint32_t(addr)));
  } else if (++self->blocks_ % kWatchdogPollBlocks == 0 && self->watchdog_expired()) {
    self->end_by_cpu(RunEnd::kWatchdog, platform::kExitWatchdog,
                     fmt::format("watchdog: {} s of wall-clock time elapsed at pc=0x{:08X}",
                                 self->options_.watchdog_seconds, uint32_t(addr)));
  }
}

bool Emulator::on_invalid(uc_engine*, void* p) {
  // Served by the run loop once Unicorn has stopped.
  self_of(p)->trap_pending_ = true;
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
  uint64_t n = ++self->window_stores_reported_;
  if (n <= kMaxLenientReports) {
    std::fprintf(self->options_.diagnostics, "tarnsim: %s\n", diagnosis.c_str());
  }
  if (n == kMaxLenientReports) {
    std::fprintf(self->options_.diagnostics,
                 "tarnsim: further word-only window stores are not reported\n");
  }
}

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
      if (a == kReturnAddress) {
        self->end_by_cpu(RunEnd::kMainReturned, int32_t(self->reg(UC_ARM_REG_R0)), "");
        return false;
      }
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
  return false;
}

// Unicorn hands device callbacks little-endian values; the core is big-endian.
uint64_t Emulator::on_bus_read(uc_engine*, uint64_t offset, unsigned size, void* p) {
  Emulator* self = self_of(p);
  uint32_t addr = kBusPage.base + uint32_t(offset);
  if (self->ended_) {
    return 0;
  }
  if (size != 4 || offset % 4 != 0) {
    self->fault(platform::kExitCpuFault,
                fmt::format("{}-byte read of the bus register page at 0x{:08X} {}", size, addr,
                            self->access_site(addr, unsigned(size), false)));
    return 0;
  }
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
  self->platform_.bus_write(addr, __builtin_bswap32(uint32_t(value)));
}

}  // namespace tarn::emu

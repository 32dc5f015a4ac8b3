// The Unicorn core: Unicorn's ARM926 model, kept as an independent cross-check
// of the JIT core.
//
// Unicorn stops after an undefined instruction even when its hook claims it,
// so every trap ends one uc_emu_start and the emulator restarts the core
// behind it. Nothing hooks every instruction: a block hook counts
// instructions and spends the budget, write hooks cover only the word-only
// window and read-only sections on writable pages, a code hook sits on each
// breakpoint, and the bus register page is MMIO. A single step is a run with
// an instruction count of one.
#include <fmt/format.h>
#include <unicorn/unicorn.h>

#include <atomic>
#include <map>

#include "common/byte_order.h"
#include "sim/emu/core.h"
#include "sim/emu/traps.h"

namespace tarn::emu {
namespace {

constexpr uint32_t kSwiException = 2;  // Unicorn's interrupt number for SVC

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

int uc_reg_of(unsigned n) {
  if (n == kCpsr) return UC_ARM_REG_CPSR;
  if (n < 13) return UC_ARM_REG_R0 + int(n);
  return n == 13 ? UC_ARM_REG_SP : n == 14 ? UC_ARM_REG_LR : UC_ARM_REG_PC;
}

unsigned uc_perms(unsigned p) {
  return ((p & kRead) ? UC_PROT_READ : 0) | ((p & kWrite) ? UC_PROT_WRITE : 0) |
         ((p & kExec) ? UC_PROT_EXEC : 0);
}

class UnicornCore final : public Core {
 public:
  explicit UnicornCore(CoreHost& host) : host_(host) {}
  ~UnicornCore() override {
    if (uc_) uc_close(uc_);
  }

  Result<void> open(const MemoryLayout& layout);

  const char* name() const override { return "unicorn"; }
  uint32_t reg(unsigned n) const override {
    uint32_t v = 0;
    uc_reg_read(uc_, uc_reg_of(n), &v);
    return v;
  }
  void set_reg(unsigned n, uint32_t value) override {
    if (n == 15) {
      value = (value & ~1u) | (thumb() ? 1 : 0);  // Unicorn takes the state from bit 0
    }
    uc_reg_write(uc_, uc_reg_of(n), &value);
  }
  bool read(uint32_t addr, std::span<uint8_t> out) const override {
    return !kBusPage.overlaps(addr, out.size()) &&
           uc_mem_read(uc_, addr, out.data(), out.size()) == UC_ERR_OK;
  }
  bool write(uint32_t addr, std::span<const uint8_t> data) override {
    if (kBusPage.overlaps(addr, data.size()) ||
        uc_mem_write(uc_, addr, data.data(), data.size()) != UC_ERR_OK) {
      return false;
    }
    uc_ctl_remove_cache(uc_, addr, uint64_t{addr} + data.size());
    return true;
  }
  CoreStop run(uint64_t budget) override;
  uint64_t instructions() const override { return instructions_; }
  // Unicorn's own stop is not safe from another thread: the block hook
  // stops the core when it sees the flag.
  void halt() override { halted_ = true; }
  void set_breakpoint(uint32_t addr, bool on) override;
  bool observe_blocks(BlockObserver* observer) override {
    observer_ = observer;
    return true;
  }

 private:
  bool thumb() const { return reg(kCpsr) & kThumbBit; }
  void stop(CoreStop::Kind kind, uint32_t pc, std::string what = {}) {
    if (!stop_) stop_ = CoreStop{kind, pc, std::move(what)};
    uc_emu_stop(uc_);
  }
  MemoryFault fault_at(FaultKind kind, uint64_t addr, int size) const {
    return {kind, uint32_t(addr), unsigned(size), std::nullopt, block_addr_, block_size_, true};
  }
  void report(const MemoryFault& f) {
    if (host_.memory_fault(f)) stop(CoreStop::kFault, f.block_pc);
  }

  static UnicornCore* self(void* p) { return static_cast<UnicornCore*>(p); }
  static void on_block(uc_engine*, uint64_t addr, uint32_t size, void* p);
  static void on_code(uc_engine*, uint64_t addr, uint32_t size, void* p);
  static bool on_invalid(uc_engine*, void* p);
  static void on_interrupt(uc_engine*, uint32_t intno, void* p);
  static void on_window_write(uc_engine*, uc_mem_type, uint64_t addr, int size, int64_t, void* p);
  static void on_guarded_write(uc_engine*, uc_mem_type, uint64_t addr, int size, int64_t, void* p);
  static bool on_bad_access(uc_engine*, uc_mem_type type, uint64_t addr, int size, int64_t,
                            void* p);
  static uint64_t on_bus_read(uc_engine*, uint64_t offset, unsigned size, void* p);
  static void on_bus_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* p);

  CoreHost& host_;
  uc_engine* uc_ = nullptr;
  std::map<uint32_t, uc_hook> breakpoints_;

  // The current run.
  std::optional<CoreStop> stop_;
  std::atomic<bool> halted_{false};
  uint64_t instructions_ = 0;
  uint64_t stop_at_ = 0;
  uint32_t pass_over_ = 0;  // a breakpoint at the run's first instruction
  bool passing_ = false;
  uint32_t block_addr_ = 0;  // the block running now (for fault reports)
  uint32_t block_size_ = 0;
  BlockObserver* observer_ = nullptr;
};

Result<void> UnicornCore::open(const MemoryLayout& layout) {
  auto failed = [](const char* what, uc_err err) {
    return fail(kExitCpuFault, fmt::format("{}: {}", what, uc_strerror(err)));
  };
  uc_err err = uc_open(UC_ARCH_ARM, uc_mode(UC_MODE_ARM | UC_MODE_BIG_ENDIAN), &uc_);
  if (err != UC_ERR_OK) {
    uc_ = nullptr;
    return failed("cannot start the emulator", err);
  }
  if ((err = uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_926)) != UC_ERR_OK) {
    return failed("cannot select the ARM926 core", err);
  }
  for (const Mapping& m : layout.mappings) {
    if ((err = uc_mem_map(uc_, m.range.base, m.range.size, uc_perms(m.permissions))) != UC_ERR_OK) {
      return failed("cannot map the device memory", err);
    }
  }
  for (const Segment& seg : layout.image->segments) {
    if (!seg.data.empty() &&
        (err = uc_mem_write(uc_, seg.vaddr, seg.data.data(), seg.data.size())) != UC_ERR_OK) {
      return failed("cannot load the image", err);
    }
  }
  if ((err = uc_mmio_map(uc_, kBusPage.base, kBusPage.size, &on_bus_read, this, &on_bus_write,
                         this)) != UC_ERR_OK) {
    return failed("cannot map the bus register page", err);
  }

  uc_hook hook;
  for (const AddressRange& ro : layout.guarded) {
    if (uc_hook_add(uc_, &hook, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&on_guarded_write), this,
                    ro.base, ro.end() - 1) != UC_ERR_OK) {
      return failed("cannot guard the image's code", UC_ERR_HOOK);
    }
  }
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
  return {};
}

CoreStop UnicornCore::run(uint64_t budget) {
  stop_.reset();
  halted_ = false;
  uint32_t pc = reg(15);
  bool step = budget == 1;
  uint64_t before = instructions_;
  stop_at_ = step ? ~uint64_t{0} : instructions_ + budget;  // a step: Unicorn counts
  passing_ = breakpoints_.count(pc) != 0;
  pass_over_ = pc;
  if (step) {
    // A count applies only to code translated under it: drop the cached
    // translation of the instruction stepped.
    uc_ctl_remove_cache(uc_, pc, uint64_t{pc} + 4);
  }
  uc_err err = uc_emu_start(uc_, pc | (thumb() ? 1 : 0), kReturnAddress, 0, step ? 1 : 0);
  if (step) {
    uc_ctl_remove_cache(uc_, pc, uint64_t{pc} + 4);
  }
  if (step) {
    instructions_ = before + 1;  // the block hook counted the whole block
  }
  if (stop_) {
    return *stop_;
  }
  pc = reg(15);
  if (halted_) {
    return {CoreStop::kHalted, pc, {}};
  }
  if (err == UC_ERR_OK && pc == kReturnAddress) {
    return {CoreStop::kReturned, pc, {}};
  }
  if (err == UC_ERR_OK) {
    return {CoreStop::kBudget, pc, {}};
  }
  return {CoreStop::kError, pc, uc_strerror(err)};
}

void UnicornCore::set_breakpoint(uint32_t addr, bool on) {
  auto it = breakpoints_.find(addr);
  if (on && it == breakpoints_.end()) {
    uc_hook hook;
    if (uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&on_code), this, addr,
                    addr) == UC_ERR_OK) {
      breakpoints_[addr] = hook;
    }
  } else if (!on && it != breakpoints_.end()) {
    uc_hook_del(uc_, it->second);
    breakpoints_.erase(it);
  }
}

void UnicornCore::on_block(uc_engine*, uint64_t addr, uint32_t size, void* p) {
  UnicornCore* c = self(p);
  // A stop here keeps the block from running: it is counted when it runs.
  if (c->instructions_ >= c->stop_at_ || c->halted_) {
    c->stop(c->halted_ ? CoreStop::kHalted : CoreStop::kBudget, uint32_t(addr));
    return;
  }
  c->block_addr_ = uint32_t(addr);
  c->block_size_ = size;
  const uint32_t count = c->thumb() ? size / 2 : size / 4;
  c->instructions_ += count;
  if (c->observer_) c->observer_->on_block(uint32_t(addr) & ~1u, count, c->thumb());
}

void UnicornCore::on_code(uc_engine*, uint64_t addr, uint32_t, void* p) {
  UnicornCore* c = self(p);
  if (c->passing_ && uint32_t(addr) == c->pass_over_) {
    c->passing_ = false;
    return;
  }
  c->stop(CoreStop::kBreakpoint, uint32_t(addr));
}

bool UnicornCore::on_invalid(uc_engine*, void* p) {
  UnicornCore* c = self(p);
  c->stop(CoreStop::kUndefined, c->reg(15));
  return true;
}

void UnicornCore::on_interrupt(uc_engine*, uint32_t intno, void* p) {
  UnicornCore* c = self(p);
  if (c->stop_) {
    return;
  }
  if (intno == kSwiException) {
    c->stop(CoreStop::kSvc, c->reg(15));  // already past the SVC
    return;
  }
  c->stop(CoreStop::kException, c->reg(15), exception_name(intno));
}

void UnicornCore::on_window_write(uc_engine*, uc_mem_type, uint64_t addr, int size, int64_t,
                                  void* p) {
  UnicornCore* c = self(p);
  if ((size >= 4 && addr % 4 == 0) || c->stop_) {
    return;
  }
  c->report(c->fault_at(FaultKind::kWindowStore, addr, size));
}

void UnicornCore::on_guarded_write(uc_engine*, uc_mem_type, uint64_t addr, int size, int64_t,
                                   void* p) {
  UnicornCore* c = self(p);
  if (!c->stop_) {
    c->report(c->fault_at(FaultKind::kReadOnlyWrite, addr, size));
  }
}

bool UnicornCore::on_bad_access(uc_engine*, uc_mem_type type, uint64_t addr, int size, int64_t,
                                void* p) {
  UnicornCore* c = self(p);
  if (c->stop_) {
    return false;
  }
  FaultKind kind;
  switch (type) {
    case UC_MEM_FETCH_UNMAPPED:
    case UC_MEM_FETCH_PROT:
      if (uint32_t(addr) == kReturnAddress) {
        c->stop(CoreStop::kReturned, kReturnAddress);
        return false;
      }
      kind = type == UC_MEM_FETCH_PROT ? FaultKind::kFetchNonExecutable : FaultKind::kFetchUnmapped;
      break;
    case UC_MEM_READ_UNMAPPED:
      kind = FaultKind::kUnmappedRead;
      break;
    case UC_MEM_WRITE_UNMAPPED:
      kind = FaultKind::kUnmappedWrite;
      break;
    case UC_MEM_WRITE_PROT:
      kind = FaultKind::kReadOnlyWrite;
      break;
    default:
      kind = FaultKind::kProtected;
      break;
  }
  c->host_.memory_fault(c->fault_at(kind, addr, size));
  c->stop(CoreStop::kFault, c->block_addr_);
  return false;
}

// Unicorn hands device callbacks little-endian values; the core is big-endian.
uint64_t UnicornCore::on_bus_read(uc_engine*, uint64_t offset, unsigned size, void* p) {
  UnicornCore* c = self(p);
  uint32_t addr = kBusPage.base + uint32_t(offset);
  if (c->stop_) {
    return 0;
  }
  if (size != 4 || offset % 4 != 0) {
    c->report(c->fault_at(FaultKind::kBusRead, addr, int(size)));
    return 0;
  }
  return swap32(c->host_.bus_read(addr));
}

void UnicornCore::on_bus_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value,
                               void* p) {
  UnicornCore* c = self(p);
  uint32_t addr = kBusPage.base + uint32_t(offset);
  if (c->stop_) {
    return;
  }
  if (size != 4 || offset % 4 != 0) {
    c->report(c->fault_at(FaultKind::kBusWrite, addr, int(size)));
    return;
  }
  c->host_.bus_write(addr, swap32(uint32_t(value)));
}

}  // namespace

Result<std::unique_ptr<Core>> make_unicorn_core(const MemoryLayout& layout, CoreHost& host,
                                                const CoreOptions&) {
  auto core = std::make_unique<UnicornCore>(host);
  if (auto opened = core->open(layout); !opened) return Unexpected(std::move(opened).error());
  return std::unique_ptr<Core>(std::move(core));
}

}  // namespace tarn::emu

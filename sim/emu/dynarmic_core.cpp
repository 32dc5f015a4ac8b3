// The JIT core: dynarmic's A32 JIT as an ARMv5TE core with big-endian data
// (CPSR.E set) and BE32 code.
//
// Memory is one sparse 4 GiB memory file seen twice: the JIT's view (its
// fastmem arena) carries the guest's page permissions, so a bad access
// faults there and falls back to the memory callbacks below, which check it
// against the map; the host's view is always writable and serves the model,
// the debugger and the callbacks. Fastmem rather than a page table: the
// page table makes the full run 1.2-1.3 times slower, past 15 minutes.
// Fastmem installs the JIT's SIGSEGV handler, which passes faults outside
// JIT code on to the handler before it and leaves every other signal alone.
//
// The code-fetch callback is the decode gate: it hands the JIT each
// instruction in the byte order of the state being translated (ARM words,
// Thumb halfwords, by CPSR.T) and puts an always-undefined encoding in place
// of every encoding ARMv5TE does not define, of every breakpoint, and of
// every byte or halfword store. Undefined instructions reach
// ExceptionRaised with their exact pc; the run loop below then tells a
// breakpoint, a diverted store (run by subword_store.cpp, which checks the
// window with the registers of that instruction) and a real undefined
// instruction (a kernel call or a fault, for the emulator) apart from the
// bytes in memory. Ticks count instructions, a trap included.
//
// With data watchpoints set, the pages holding them are closed in the JIT's
// view (reads and writes, or writes only), so that their accesses reach the
// callbacks, and the core runs one instruction at a time, keeping the
// registers before each: one that hits a watchpoint is put back and
// reported before it runs (watchpoints.h). Without watchpoints nothing of
// this runs.
#include <dynarmic/interface/A32/a32.h>
#include <dynarmic/interface/A32/config.h>
#include <fmt/format.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "common/byte_order.h"
#include "sim/emu/armv5te_decode.h"
#include "sim/emu/core.h"
#include "sim/emu/subword_store.h"
#include "sim/emu/traps.h"

namespace tarn::emu {
namespace {

using Dynarmic::HaltReason;
namespace A32 = Dynarmic::A32;

constexpr uint64_t kSpace = uint64_t{1} << 32;
constexpr uint64_t kPage = 0x1000;
constexpr uint32_t kEndianBit = 1u << 9;  // CPSR.E: big-endian data
constexpr uint32_t kResetCpsr = 0x1D3;    // supervisor mode, IRQ and FIQ masked
constexpr HaltReason kHaltRequest = HaltReason::UserDefined1;  // Core::halt
constexpr HaltReason kHaltTrap = HaltReason::UserDefined2;     // a trap to serve

class DynarmicCore final : public Core, private A32::UserCallbacks, private SubwordStoreCpu {
 public:
  DynarmicCore(CoreHost& host, const CoreOptions& options) : host_(host), options_(options) {}
  ~DynarmicCore() override;

  Result<void> open(const MemoryLayout& layout);

  const char* name() const override { return "dynarmic"; }
  uint32_t reg(unsigned n) const override { return n == kCpsr ? jit_->Cpsr() : jit_->Regs()[n]; }
  void set_reg(unsigned n, uint32_t value) override {
    if (n == kCpsr) {
      jit_->SetCpsr(value | kEndianBit);
    } else {
      jit_->Regs()[n] = n == 15 ? value & ~1u : value;
    }
  }
  bool read(uint32_t addr, std::span<uint8_t> out) const override;
  bool write(uint32_t addr, std::span<const uint8_t> data) override;
  CoreStop run(uint64_t budget) override;
  uint64_t instructions() const override { return instructions_; }
  void halt() override { jit_->HaltExecution(kHaltRequest); }
  void set_watchpoints(const WatchSet* set) override;
  WatchHit watch_hit() const override { return last_watch_; }
  void set_breakpoint(uint32_t addr, bool on) override {
    if (on ? breakpoints_.insert(addr).second : breakpoints_.erase(addr) > 0) {
      jit_->InvalidateCacheRange(addr, 4);
    }
  }

 private:
  struct Trap {
    enum Kind { kNone, kUndefined, kSvc, kFetch, kException } kind = kNone;
    uint32_t pc = 0;
    const char* what = "";
  };

  // The map.
  const Mapping* mapping_at(uint64_t addr) const;
  bool mapped(uint64_t addr, uint64_t len, unsigned permission) const;
  bool guarded(uint32_t addr, unsigned size) const;
  bool thumb() const { return jit_->Cpsr() & kThumbBit; }
  uint16_t halfword(uint32_t addr) const { return load_be16(host_view_ + addr); }
  uint32_t gate_arm(uint32_t addr, uint32_t insn) const;
  uint16_t gate_thumb(uint32_t addr, uint16_t insn) const;

  // One Run or Step of the JIT, and what stopped it.
  CoreStop execute(bool step, bool* again);
  // run() while watchpoints are set.
  CoreStop run_watched(uint64_t budget);
  // Every data access the callbacks see, before it is made.
  void watch_access(uint32_t addr, unsigned size, bool write) {
    if (!watches_) return;
    if (!watch_hit_) watch_hit_ = watches_->match(addr, size, write);
    if (write) undo_.note_write(*watches_, addr, host_view_ + addr, size);
  }
  // The JIT view's protection of a mapped page when nothing is watched.
  int page_protection(uint64_t page) const;
  void fault(MemoryFault f);

  // Data accesses the fastmem arena refused.
  uint64_t load(uint32_t addr, unsigned size);
  void store_callback(uint32_t addr, unsigned size, uint64_t value);

  // UserCallbacks.
  std::optional<uint32_t> MemoryReadCode(uint32_t vaddr) override;
  uint8_t MemoryRead8(uint32_t a) override { return uint8_t(load(a, 1)); }
  uint16_t MemoryRead16(uint32_t a) override { return uint16_t(load(a, 2)); }
  uint32_t MemoryRead32(uint32_t a) override { return uint32_t(load(a, 4)); }
  uint64_t MemoryRead64(uint32_t a) override { return load(a, 8); }
  void MemoryWrite8(uint32_t a, uint8_t v) override { store_callback(a, 1, v); }
  void MemoryWrite16(uint32_t a, uint16_t v) override { store_callback(a, 2, v); }
  void MemoryWrite32(uint32_t a, uint32_t v) override { store_callback(a, 4, v); }
  void MemoryWrite64(uint32_t a, uint64_t v) override { store_callback(a, 8, v); }
  void InterpreterFallback(uint32_t pc, size_t) override {
    trap_ = {Trap::kException, pc, "instruction the JIT cannot run"};
    jit_->HaltExecution(kHaltTrap);
  }
  void CallSVC(uint32_t) override {
    trap_ = {Trap::kSvc, 0, ""};
    jit_->HaltExecution(kHaltTrap);
  }
  void ExceptionRaised(uint32_t pc, A32::Exception e) override;
  void AddTicks(uint64_t ticks) override {
    if (!stepping_) instructions_ += ticks;
    remaining_ -= std::min(remaining_, ticks);
  }
  uint64_t GetTicksRemaining() override { return remaining_; }

  // SubwordStoreCpu (its reg and set_reg are Core's).
  bool load8(uint32_t addr, uint8_t& value) override;
  bool store(uint32_t addr, unsigned size, uint32_t value) override;

  CoreHost& host_;
  CoreOptions options_;
  std::unique_ptr<A32::Jit> jit_;
  int fd_ = -1;
  uint8_t* jit_view_ = nullptr;
  uint8_t* host_view_ = nullptr;
  std::vector<Mapping> mappings_;
  std::vector<AddressRange> guarded_;
  std::set<uint32_t> breakpoints_;
  const WatchSet* watches_ = nullptr;   // null when none are set
  std::vector<uint64_t> closed_pages_;  // pages closed for watchpoints
  std::optional<WatchHit> watch_hit_;   // in the instruction running
  WatchUndo undo_;                      // what puts that instruction back
  WatchHit last_watch_{};

  // The current run.
  uint64_t instructions_ = 0;
  uint64_t remaining_ = 0;
  bool stepping_ = false;
  std::optional<uint32_t> passing_;  // a breakpoint address run over once
  Trap trap_;
  std::optional<MemoryFault> fault_;  // a bad access seen by a callback
  bool fault_stop_ = false;           // the emulator ended the run on a fault
};

DynarmicCore::~DynarmicCore() {
  jit_.reset();
  if (jit_view_) munmap(jit_view_, kSpace);
  if (host_view_) munmap(host_view_, kSpace);
  if (fd_ >= 0) close(fd_);
}

Result<void> DynarmicCore::open(const MemoryLayout& layout) {
  auto failed = [](const char* what) {
    return fail(kExitCpuFault, fmt::format("{}: {}", what, std::strerror(errno)));
  };
  fd_ = memfd_create("tarnsim-guest", MFD_CLOEXEC);
  if (fd_ < 0 || ftruncate(fd_, off_t(kSpace)) != 0) {
    return failed("cannot create the guest memory");
  }
  void* host = mmap(nullptr, kSpace, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_NORESERVE, fd_, 0);
  void* arena =
      mmap(nullptr, kSpace, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (host == MAP_FAILED || arena == MAP_FAILED) {
    if (host != MAP_FAILED) munmap(host, kSpace);
    if (arena != MAP_FAILED) munmap(arena, kSpace);
    return failed("cannot reserve the guest address space");
  }
  host_view_ = static_cast<uint8_t*>(host);
  jit_view_ = static_cast<uint8_t*>(arena);
  mappings_ = layout.mappings;
  guarded_ = layout.guarded;

  // The JIT's view: writable pages stay read-only there where a guarded
  // section lies, so that stores to it reach the callbacks.
  for (const Mapping& m : mappings_) {
    for (uint64_t p = m.range.base; p < m.range.end(); p += kPage) {
      bool writable = m.permissions & kWrite;
      for (const AddressRange& g : guarded_) writable &= !g.overlaps(p, kPage);
      int prot = PROT_READ | (writable ? PROT_WRITE : 0);
      if (mmap(jit_view_ + p, kPage, prot, MAP_SHARED | MAP_FIXED, fd_, off_t(p)) == MAP_FAILED) {
        return failed("cannot map the guest memory");
      }
    }
  }
  for (const Segment& seg : layout.image->segments) {
    std::copy(seg.data.begin(), seg.data.end(), host_view_ + seg.vaddr);
  }

  A32::UserConfig config;
  config.callbacks = this;
  config.arch_version = A32::ArchVersion::v5TE;
  config.fastmem_pointer = jit_view_;
  config.recompile_on_fastmem_failure = true;
  config.define_unpredictable_behaviour = true;
  config.check_halt_on_memory_access = options_.exact_faults;
  config.code_cache_size = 64u << 20;
  jit_ = std::make_unique<A32::Jit>(config);
  jit_->SetCpsr(kResetCpsr | kEndianBit);
  return {};
}

const Mapping* DynarmicCore::mapping_at(uint64_t addr) const {
  for (const Mapping& m : mappings_) {
    if (m.range.contains(addr)) return &m;
  }
  return nullptr;
}

bool DynarmicCore::mapped(uint64_t addr, uint64_t len, unsigned permission) const {
  uint64_t end = addr + len;
  while (addr < end) {
    const Mapping* m = mapping_at(addr);
    if (!m || (m->permissions & permission) != permission) return false;
    addr = std::min(end, m->range.end());
  }
  return end <= kSpace;
}

bool DynarmicCore::guarded(uint32_t addr, unsigned size) const {
  return std::any_of(guarded_.begin(), guarded_.end(),
                     [&](const AddressRange& g) { return g.overlaps(addr, size); });
}

bool DynarmicCore::read(uint32_t addr, std::span<uint8_t> out) const {
  if (!mapped(addr, out.size(), 0)) return false;
  std::memcpy(out.data(), host_view_ + addr, out.size());
  return true;
}

bool DynarmicCore::write(uint32_t addr, std::span<const uint8_t> data) {
  if (!mapped(addr, data.size(), 0)) return false;
  std::memcpy(host_view_ + addr, data.data(), data.size());
  for (const Mapping& m : mappings_) {
    if ((m.permissions & kExec) && m.range.overlaps(addr, data.size())) {
      jit_->InvalidateCacheRange(addr, data.size());
      break;
    }
  }
  return true;
}

// The decode gate.

uint32_t DynarmicCore::gate_arm(uint32_t addr, uint32_t insn) const {
  bool breakpoint = breakpoints_.count(addr) && passing_ != addr;
  if (breakpoint || !arm_v5te_defined(insn) || arm_is_subword_store(insn)) {
    return kArmUndefined;
  }
  return insn;
}

uint16_t DynarmicCore::gate_thumb(uint32_t addr, uint16_t insn) const {
  if ((breakpoints_.count(addr) && passing_ != addr) || thumb_is_subword_store(insn)) {
    return kThumbUndefined;
  }
  if (thumb_is_bl_prefix(insn)) {
    bool pair = mapped(uint64_t{addr} + 2, 2, kExec) && thumb_is_bl_suffix(halfword(addr + 2));
    return pair ? insn : kThumbUndefined;
  }
  if (thumb_is_bl_suffix(insn)) {  // fetched as the second half of a pair
    bool pair = addr >= 2 && mapped(addr - 2, 2, kExec) && thumb_is_bl_prefix(halfword(addr - 2));
    return pair ? insn : kThumbUndefined;
  }
  return thumb_v5te_defined(insn) ? insn : kThumbUndefined;
}

std::optional<uint32_t> DynarmicCore::MemoryReadCode(uint32_t vaddr) {
  if (!mapped(vaddr, 4, kExec)) {
    return std::nullopt;
  }
  const uint8_t* b = host_view_ + vaddr;
  if (!thumb()) {
    return gate_arm(vaddr, load_be32(b));
  }
  // The JIT takes the halfword at vaddr from the low half, the next from the high half.
  return uint32_t(gate_thumb(vaddr, halfword(vaddr))) |
         uint32_t(gate_thumb(vaddr + 2, halfword(vaddr + 2))) << 16;
}

void DynarmicCore::ExceptionRaised(uint32_t pc, A32::Exception e) {
  switch (e) {
    case A32::Exception::UndefinedInstruction:
    case A32::Exception::DecodeError:
      trap_ = {Trap::kUndefined, pc, ""};
      break;
    case A32::Exception::NoExecuteFault:
      trap_ = {Trap::kFetch, pc, ""};
      break;
    case A32::Exception::Breakpoint:
      trap_ = {Trap::kException, pc, "breakpoint"};
      break;
    case A32::Exception::UnpredictableInstruction:
      trap_ = {Trap::kException, pc, "unpredictable instruction"};
      break;
    default:
      return;  // hints: nothing to do
  }
  jit_->HaltExecution(kHaltTrap);
}

// Memory callbacks.

void DynarmicCore::fault(MemoryFault f) {
  if (fault_ || fault_stop_) {
    return;  // the first bad access of a block is the one reported
  }
  f.block_pc = jit_->Regs()[15];  // the JIT writes the pc at block boundaries
  fault_ = f;
  jit_->HaltExecution(options_.exact_faults ? HaltReason::MemoryAbort : kHaltTrap);
}

uint64_t DynarmicCore::load(uint32_t addr, unsigned size) {
  if (kBusPage.overlaps(addr, size)) {
    if (size == 4 && addr % 4 == 0) {
      return swap32(host_.bus_read(addr));  // the JIT swaps it back (CPSR.E)
    }
    fault({FaultKind::kBusRead, addr, size, std::nullopt});
    return 0;
  }
  if (!mapped(addr, size, kRead)) {
    fault({FaultKind::kUnmappedRead, addr, size, std::nullopt});
    return 0;
  }
  watch_access(addr, size, false);
  uint64_t v = 0;
  for (unsigned i = 0; i < size; ++i) v |= uint64_t{host_view_[addr + i]} << (8 * i);
  return v;
}

void DynarmicCore::store_callback(uint32_t addr, unsigned size, uint64_t value) {
  if (kBusPage.overlaps(addr, size)) {
    if (size == 4 && addr % 4 == 0) {
      host_.bus_write(addr, swap32(uint32_t(value)));
    } else {
      fault({FaultKind::kBusWrite, addr, size, std::nullopt});
    }
    return;
  }
  FaultKind kind;
  if (kWordOnlyWindow.overlaps(addr, size) && (size < 4 || addr % 4 != 0)) {
    kind = FaultKind::kWindowStore;
  } else if (!mapped(addr, size, 0)) {
    kind = FaultKind::kUnmappedWrite;
  } else if (!mapped(addr, size, kWrite) || guarded(addr, size)) {
    kind = FaultKind::kReadOnlyWrite;
  } else {
    watch_access(addr, size, true);
    for (unsigned i = 0; i < size; ++i) host_view_[addr + i] = uint8_t(value >> (8 * i));
    return;
  }
  fault({kind, addr, size, std::nullopt});
}

// The diverted stores, run with exact registers and pc (trap_.pc).

bool DynarmicCore::load8(uint32_t addr, uint8_t& value) {
  if (!mapped(addr, 1, kRead) || kBusPage.contains(addr)) {
    MemoryFault f{kBusPage.contains(addr) ? FaultKind::kBusRead : FaultKind::kUnmappedRead, addr, 1,
                  trap_.pc};
    fault_stop_ = host_.memory_fault(f);
    return false;
  }
  watch_access(addr, 1, false);
  value = host_view_[addr];
  return true;
}

bool DynarmicCore::store(uint32_t addr, unsigned size, uint32_t value) {
  std::optional<FaultKind> kind;
  if (kBusPage.overlaps(addr, size)) {
    kind = FaultKind::kBusWrite;
  } else if (!mapped(addr, size, 0)) {
    kind = FaultKind::kUnmappedWrite;
  } else if (!mapped(addr, size, kWrite) || guarded(addr, size)) {
    kind = FaultKind::kReadOnlyWrite;
  } else if (kWordOnlyWindow.overlaps(addr, size)) {
    kind = FaultKind::kWindowStore;
  }
  if (kind) {
    MemoryFault f{*kind, addr, size, trap_.pc};
    fault_stop_ = host_.memory_fault(f);
    if (fault_stop_) return false;  // a lenient window store goes ahead
  }
  watch_access(addr, size, true);
  host_view_[addr] = uint8_t(size == 1 ? value : value >> 8);
  if (size == 2) host_view_[addr + 1] = uint8_t(value);
  return true;
}

// The run loop.

CoreStop DynarmicCore::run(uint64_t budget) {
  if (watches_) return run_watched(budget);
  bool step = budget == 1;
  remaining_ = budget;
  uint32_t pc = jit_->Regs()[15];
  if (!step && breakpoints_.count(pc)) {
    // Run the breakpoint's instruction once on its own, then go on.
    bool again = false;
    CoreStop s = execute(true, &again);
    if (!again) return s;
    if (remaining_ == 0) return {CoreStop::kBudget, jit_->Regs()[15], {}};
  }
  for (;;) {
    bool again = false;
    CoreStop s = execute(step, &again);
    if (!again) return s;
    if (step || remaining_ == 0) return {CoreStop::kBudget, jit_->Regs()[15], {}};
  }
}

// Watchpoints.

int DynarmicCore::page_protection(uint64_t page) const {
  const Mapping* m = mapping_at(page);
  bool writable = m && (m->permissions & kWrite);
  for (const AddressRange& g : guarded_) writable &= !g.overlaps(page, kPage);
  return PROT_READ | (writable ? PROT_WRITE : 0);
}

void DynarmicCore::set_watchpoints(const WatchSet* set) {
  for (uint64_t p : closed_pages_) mprotect(jit_view_ + p, kPage, page_protection(p));
  closed_pages_.clear();
  watches_ = set && !set->empty() ? set : nullptr;
  if (!watches_) return;
  for (const Mapping& m : mappings_) {
    for (uint64_t p = m.range.base; p < m.range.end(); p += kPage) {
      if (!watches_->touches(p, kPage)) continue;
      // A page watched for writes only keeps its fast reads.
      int prot = watches_->touches(p, kPage, true) ? PROT_NONE : PROT_READ;
      mprotect(jit_view_ + p, kPage, prot);
      closed_pages_.push_back(p);
    }
  }
}

CoreStop DynarmicCore::run_watched(uint64_t budget) {
  for (uint64_t done = 0; done < budget; ++done) {
    const uint32_t pc = jit_->Regs()[15];
    if (done > 0 && breakpoints_.count(pc)) return {CoreStop::kBreakpoint, pc, {}};
    for (unsigned n = 0; n < 16; ++n) undo_.regs[n] = jit_->Regs()[n];
    undo_.regs[16] = jit_->Cpsr();
    undo_.written.clear();
    watch_hit_.reset();
    bool again = false;
    CoreStop s = execute(true, &again);
    if (watch_hit_ && s.kind != CoreStop::kFault) {
      undo_.restore(*this);
      --instructions_;
      last_watch_ = *watch_hit_;
      return {CoreStop::kWatch, pc, {}};
    }
    if (s.kind != CoreStop::kBudget) return s;
  }
  return {CoreStop::kBudget, jit_->Regs()[15], {}};
}

CoreStop DynarmicCore::execute(bool step, bool* again) {
  uint32_t start = jit_->Regs()[15];
  trap_ = {};
  fault_.reset();
  fault_stop_ = false;
  HaltReason hr;
  if (step) {
    // A step runs the real instruction at a breakpoint: its translations
    // before and after are dropped so the breakpoint holds elsewhere.
    bool over = breakpoints_.count(start) != 0;
    if (over) {
      passing_ = start;
      jit_->InvalidateCacheRange(start, 4);
    }
    stepping_ = true;
    hr = jit_->Step();
    stepping_ = false;
    if (over) {
      passing_.reset();
      jit_->InvalidateCacheRange(start, 4);
    }
    ++instructions_;
    remaining_ -= std::min<uint64_t>(remaining_, 1);
  } else {
    hr = jit_->Run();
  }
  jit_->ClearHalt(kHaltTrap | HaltReason::MemoryAbort | kHaltRequest);
  uint32_t pc = jit_->Regs()[15];

  if (fault_) {
    MemoryFault f = *fault_;
    if (options_.exact_faults) f.pc = pc;
    if (!host_.memory_fault(f)) {
      *again = true;  // a lenient window store: reported, and the run goes on
      return {CoreStop::kBudget, pc, {}};
    }
    return {CoreStop::kFault, f.pc.value_or(f.block_pc), {}};
  }
  switch (trap_.kind) {
    case Trap::kUndefined: {
      uint32_t at = trap_.pc;
      jit_->Regs()[15] = at;  // the JIT has moved past it
      if (breakpoints_.count(at) && !step) {
        --instructions_;  // not executed
        return {CoreStop::kBreakpoint, at, {}};
      }
      bool in_thumb = thumb();
      uint32_t word = load_be32(host_view_ + at);
      if (in_thumb ? thumb_is_subword_store(halfword(at))
                   : arm_v5te_defined(word) && arm_is_subword_store(word)) {
        bool done = in_thumb ? execute_thumb_subword_store(halfword(at), at, *this)
                             : execute_arm_subword_store(word, at, jit_->Cpsr(), *this);
        if (!done) return {CoreStop::kFault, at, {}};
        jit_->Regs()[15] = at + (in_thumb ? 2 : 4);
        *again = true;
        return {CoreStop::kBudget, jit_->Regs()[15], {}};
      }
      return {CoreStop::kUndefined, at, {}};
    }
    case Trap::kSvc:
      return {CoreStop::kSvc, pc, {}};
    case Trap::kFetch: {
      jit_->Regs()[15] = trap_.pc;
      --instructions_;  // nothing was fetched
      if (trap_.pc == kReturnAddress) return {CoreStop::kReturned, kReturnAddress, {}};
      MemoryFault f{
          mapped(trap_.pc, 2, 0) ? FaultKind::kFetchNonExecutable : FaultKind::kFetchUnmapped,
          trap_.pc, 4, std::nullopt};
      f.block_pc = start;
      host_.memory_fault(f);
      return {CoreStop::kFault, trap_.pc, {}};
    }
    case Trap::kException:
      jit_->Regs()[15] = trap_.pc;
      return {CoreStop::kException, trap_.pc, trap_.what};
    case Trap::kNone:
      break;
  }
  if (Dynarmic::Has(hr, kHaltRequest)) {
    return {CoreStop::kHalted, pc, {}};
  }
  *again = !step && remaining_ > 0;
  return {CoreStop::kBudget, pc, {}};
}

}  // namespace

Result<std::unique_ptr<Core>> make_dynarmic_core(const MemoryLayout& layout, CoreHost& host,
                                                 const CoreOptions& options) {
  auto core = std::make_unique<DynarmicCore>(host, options);
  if (auto opened = core->open(layout); !opened) return Unexpected(std::move(opened).error());
  return std::unique_ptr<Core>(std::move(core));
}

}  // namespace tarn::emu

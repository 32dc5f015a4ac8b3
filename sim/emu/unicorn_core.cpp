// The Unicorn core: Unicorn's ARM926 model, kept as an independent cross-check
// of the JIT core.
//
// Unicorn stops after an undefined instruction even when its hook claims it,
// so every trap ends one uc_emu_start and the emulator restarts the core
// behind it. Nothing hooks every instruction: a block hook counts
// instructions, spends the budget and holds the decode gate, write hooks
// cover only the word-only window, read-only sections on writable pages and
// code on writable pages, a code hook sits on each breakpoint, and the bus
// register page is MMIO.
//
// Budgets are exact without Unicorn's instruction count: a run with a count
// adds a hook on every instruction, and the next run without one drops every
// translation and clears Unicorn's code buffer (seconds, and pages of its
// own in every snapshot of the process forked before). The block hook stops
// a run before a block that would pass its budget, and in an exact run (a
// single step, a count to stand at) the instructions of that block within
// the budget run next on their own, with the address after them as the end
// of the run. Other runs stop short: a head costs two translations, and a
// recorded run's budget ends every few million instructions.
//
// Unicorn's ARM926 runs some encodings of later architectures, so the block
// hook checks each block (once, cached: block_gate.h) before it runs. A
// block with an instruction the gate stops at does not run: the core runs
// the instructions before it with that address as the end of the run, then
// serves it (an undefined instruction stops; an MSR with no fields is
// skipped; a BL prefix whose suffix has a breakpoint is run here, since
// Unicorn runs the pair as one instruction) and goes on.
//
// Unicorn makes unaligned accesses at the address given; an ARM926 does not
// (unaligned_access.h). Memory hooks see every word and halfword access and
// mend the unaligned ones: before such a load the bytes it will read are
// replaced by the value the ARM926 loads (the instruction that makes it,
// found from the registers, tells whether the word is rotated) and put back
// after it; after such a store the bytes it wrote are put back and the value
// is written at the rounded-down address, before the next access.
//
// An observer that prices instructions (the cycle model) is told of each
// conditional ARM instruction whose condition fails, where that changes its
// count: the first time an ARM block with such an instruction runs, a code
// hook goes on each of them and the block is translated again with the
// hooks; a hook checks the condition against the flags before the
// instruction. It is also told of each unaligned word load
// the memory hooks mend, by the instruction found for it.
//
// Data watchpoints add a read and write hook over each watched range and a
// code hook on every instruction that keeps the registers before it; an
// instruction whose access hit one is stopped behind, put back and reported
// before it runs (watchpoints.h). Without watchpoints none of these exist.
#include <fmt/format.h>
#include <sys/mman.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_set>
#include <vector>

#include "common/byte_order.h"
#include "sim/emu/armv5te_decode.h"
#include "sim/emu/block_gate.h"
#include "sim/emu/block_table.h"
#include "sim/emu/core.h"
#include "sim/emu/disassembler.h"
#include "sim/emu/memory_access.h"
#include "sim/emu/thumb_bl_half.h"
#include "sim/emu/traps.h"
#include "sim/emu/unaligned_access.h"

namespace tarn::emu {
namespace {

constexpr uint32_t kSwiException = 2;  // Unicorn's interrupt number for SVC
// Unicorn's big-endian mode keeps CPSR.E set for its data accesses; ARMv5TE
// has no such bit, so the core's CPSR never shows or loses it.
constexpr uint32_t kEndianBit = 1u << 9;
constexpr uint32_t kModeBits = 0x1F;
constexpr uint32_t kLr = 14;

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
  if (n < 13) return UC_ARM_REG_R0 + static_cast<int>(n);
  return n == 13 ? UC_ARM_REG_SP : n == 14 ? UC_ARM_REG_LR : UC_ARM_REG_PC;
}

unsigned uc_perms(unsigned p) {
  return ((p & kRead) ? UC_PROT_READ : 0) | ((p & kWrite) ? UC_PROT_WRITE : 0) |
         ((p & kExec) ? UC_PROT_EXEC : 0);
}

class UnicornCore final : public Core, private SwapCpu {
 public:
  explicit UnicornCore(CoreHost& host)
      : host_(host),
        gate_([this](uint32_t a, uint16_t& h) { return fetch16(a, h); },
              [this](uint32_t a) { return breakpoints_.count(a) != 0; }) {}
  ~UnicornCore() override {
    if (uc_) uc_close(uc_);
    for (const HostRange& h : guest_) munmap(h.mem, h.range.size);
  }

  Result<void> open(const MemoryLayout& layout);

  const char* name() const override { return "unicorn"; }
  uint32_t reg(unsigned n) const override {
    uint32_t v = 0;
    uc_reg_read(uc_, uc_reg_of(n), &v);
    return n == kCpsr ? v & kCpsrDefinedBits : v;
  }
  void set_reg(unsigned n, uint32_t value) override {
    if (n == 15) {
      value = (value & ~1u) | (thumb() ? 1 : 0);  // Unicorn takes the state from bit 0
    } else if (n == kCpsr) {
      // The thread stays in its mode (no other is modelled).
      value = (value & kCpsrDefinedBits & ~kModeBits) | (kThreadResetCpsr & kModeBits) | kEndianBit;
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
    gate_.invalidate(addr, data.size());
    return true;
  }
  CoreStop run(uint64_t budget) override { return run(budget, false); }
  CoreStop run_exact(uint64_t budget) override { return run(budget, true); }
  uint64_t instructions() const override { return instructions_; }
  // Unicorn's own stop is not safe from another thread: the block hook
  // stops the core when it sees the flag.
  void halt() override { halted_ = true; }
  // The block hook knows a block's length before it runs (on_block).
  bool exact_budget() const override { return true; }
  void set_breakpoint(uint32_t addr, bool on) override;
  void set_watchpoints(const WatchSet* set) override;
  WatchHit watch_hit() const override { return last_watch_; }
  bool observe_blocks(BlockObserver* observer) override {
    flush_block();
    observer_ = observer;
    observes_instructions_ = observer && observer->wants_instruction_events();
    return true;
  }

 private:
  bool thumb() const { return reg(kCpsr) & kThumbBit; }
  bool fetch16(uint32_t addr, uint16_t& out) const {
    uint8_t b[2];
    if (uc_mem_read(uc_, addr, b, 2) != UC_ERR_OK) return false;
    out = load_be16(b);
    return true;
  }
  // The decode gate's stop in the block at block_pc; a stop to return, or
  // none when the run goes on.
  std::optional<CoreStop> serve_gate(const GateStop& g, uint32_t block_pc);
  // The conditional ARM instruction at pc failed its condition.
  void condition_failed(uint32_t pc) { shown({true, pc}); }
  // Runs a Thumb BL/BLX prefix: lr from its offset, pc to the next halfword.
  void run_bl_prefix(uint32_t pc, uint16_t prefix);

  // SwapCpu (its reg and set_reg are Core's), for SWP run here at swap_pc_.
  bool load_word(uint32_t addr, uint32_t& value) override;
  bool store_word(uint32_t addr, uint32_t value) override;
  AccessClass classify_swap(uint32_t addr, bool write) const;
  bool swap_fault(FaultKind kind, uint32_t addr);
  uint32_t swap_pc_ = 0;
  std::vector<Mapping> mappings_;
  std::vector<AddressRange> guarded_;

  // Unaligned accesses (see the top of the file).
  // The bus page takes aligned 32-bit accesses only (memory_access.h).
  static bool refused_on_bus_page(uint64_t addr, int size) {
    return kBusPage.overlaps(static_cast<uint32_t>(addr), static_cast<unsigned>(size)) &&
           !(size == 4 && addr % 4 == 0);
  }
  static bool unaligned(uint64_t addr, int size) {
    return size > 1 && (addr & (size == 2 ? 1 : 3)) != 0 && !kBusPage.contains(addr);
  }
  // Whether the unaligned load rotates the word; pc: its instruction, if found.
  bool load_rotates(uint32_t addr, unsigned size, std::optional<uint32_t>* pc = nullptr) const;
  void mend_load(uint32_t addr, unsigned size);
  void restore_load();
  void finish_store();
  struct Mend {
    uint32_t addr = 0;
    unsigned size = 0;  // 0: nothing pending
    uint8_t original[8] = {};
    uint64_t value = 0;  // a store's value
  };
  Mend load_mend_, store_mend_;
  // The guest memory Unicorn runs on, ours: mending it in a hook must not go
  // through Unicorn (which would drop the running block's translation, or
  // change a read-only page's protection under it).
  struct HostRange {
    AddressRange range;
    uint8_t* mem;
    bool writable, exec;
  };
  std::vector<HostRange> guest_;
  const HostRange* guest_range(uint32_t addr, unsigned len) const {
    for (const HostRange& h : guest_) {
      if (h.range.contains(addr) && uint64_t{addr} + len <= h.range.end()) return &h;
    }
    return nullptr;
  }
  void stop(CoreStop::Kind kind, uint32_t pc, std::string what = {}) {
    if (!stop_) stop_ = CoreStop{kind, pc, std::move(what)};
    uc_emu_stop(uc_);
  }
  MemoryFault fault_at(FaultKind kind, uint64_t addr, int size) const {
    return {kind,
            static_cast<uint32_t>(addr),
            static_cast<unsigned>(size),
            std::nullopt,
            block_addr_,
            block_size_,
            true};
  }
  void report(const MemoryFault& f) {
    if (host_.memory_fault(f)) {
      count_fault(f.addr, f.size,
                  f.kind != FaultKind::kBusRead && f.kind != FaultKind::kUnmappedRead);
      stop(CoreStop::kFault, f.block_pc);
    }
  }
  // The block hook counts a whole block before it runs; a stop inside it
  // counts the instructions before pc, and the one at pc if it ran.
  void count_to(uint32_t pc, bool including) {
    uint32_t base = block_addr_ & ~1u;
    if (pc < base || pc >= base + block_size_) return;
    instructions_ = block_count_ + (pc - base) / (thumb() ? 2 : 4) + (including ? 1 : 0);
  }
  // A bad access counts the instruction that made it, found from the registers.
  void count_fault(uint32_t addr, unsigned size, bool write) {
    if (auto pc = access_pc(addr, size, write)) count_to(*pc, true);
  }
  // precise: the access is the one in the memory hook running now, whose
  // order in the block is known (block_accesses_).
  std::optional<uint32_t> access_pc(uint32_t addr, unsigned size, bool write,
                                    bool precise = false) const;

  static UnicornCore* self(void* p) { return static_cast<UnicornCore*>(p); }
  static void on_block(uc_engine*, uint64_t addr, uint32_t size, void* p);
  static void on_code(uc_engine*, uint64_t addr, uint32_t size, void* p);
  // Puts a condition hook on each conditional instruction of an ARM block
  // that has none yet; true if it put one (the block must be translated again).
  bool hook_conditions(uint32_t addr, uint32_t size);
  static void on_condition(uc_engine*, uint64_t addr, uint32_t size, void* p);
  static bool on_invalid(uc_engine*, void* p);
  static void on_interrupt(uc_engine*, uint32_t intno, void* p);
  static void on_window_write(uc_engine*, uc_mem_type, uint64_t addr, int size, int64_t, void* p);
  static void on_guarded_write(uc_engine*, uc_mem_type, uint64_t addr, int size, int64_t, void* p);
  static void on_code_write(uc_engine*, uc_mem_type, uint64_t addr, int size, int64_t, void* p);
  static void on_writable_code(uc_engine*, uint64_t addr, uint32_t size, void* p);
  static void on_read(uc_engine*, uc_mem_type, uint64_t addr, int size, int64_t, void* p);
  static void on_read_after(uc_engine*, uc_mem_type, uint64_t addr, int size, int64_t, void* p);
  static void on_write(uc_engine*, uc_mem_type, uint64_t addr, int size, int64_t value, void* p);
  static bool on_bad_access(uc_engine*, uc_mem_type type, uint64_t addr, int size, int64_t,
                            void* p);
  static void on_watch_code(uc_engine*, uint64_t addr, uint32_t size, void* p);
  static void on_watch_access(uc_engine*, uc_mem_type type, uint64_t addr, int size, int64_t,
                              void* p);
  // The stop of the instruction that hit a watchpoint, counted and put back.
  CoreStop watch_stop();
  static uint64_t on_bus_read(uc_engine*, uint64_t offset, unsigned size, void* p);
  static void on_bus_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* p);

  CoreHost& host_;
  uc_engine* uc_ = nullptr;
  std::map<uint32_t, uc_hook> breakpoints_;
  BlockGate gate_;
  Disassembler disassembler_;

  // The current run.
  std::optional<CoreStop> stop_;
  std::atomic<bool> halted_{false};
  uint64_t instructions_ = 0;
  uint64_t stop_at_ = 0;
  uint32_t pass_over_ = 0;  // a breakpoint at the run's first instruction
  bool passing_ = false;
  uint32_t block_addr_ = 0;  // the block running now (for fault reports)
  // Data accesses the block has made before the one in a memory hook: what
  // tells which of its instructions makes that one (access_pc).
  unsigned block_accesses_ = 0;
  uint32_t block_size_ = 0;
  uint64_t block_count_ = 0;  // instructions_ before the block
  // The instructions of the block the budget stopped before that fit in
  // the budget (on_block): run() runs them as a head.
  struct Head {
    uint32_t pc;
    uint32_t count;
  };
  std::optional<Head> head_;
  // heads: a block that would pass the budget runs its head (run_exact);
  // else the run stops before it.
  CoreStop run(uint64_t budget, bool heads);
  bool heads_ = false;
  // Where a head of h.count instructions ends: before a Thumb BL/BLX pair
  // it would split (h.pc when nothing of it can run).
  uint32_t head_end_of(const Head& h) const;
  bool realign_ = false;  // a block in ARM state at an address not word-aligned
  // Code on writable pages: the instruction running there, and whether a
  // store has overwritten code after it in its own block, which Unicorn's
  // engine would run as translated before (it redoes only later blocks).
  uint32_t writable_code_pc_ = 0;
  bool block_overwritten_ = false;
  // The run ended before an instruction whose code was overwritten: it goes
  // on there, translated anew.
  std::optional<uint32_t> retranslate_at_;
  // A block the block hook kept from running: the run ends at its start.
  // Unicorn's pc is stale then (found with a breakpoint's code hook present:
  // it showed an address before the block), so it is set from this.
  std::optional<uint32_t> kept_block_;
  // The gate's stop in a block that was kept from running, and the block.
  std::optional<GateStop> gate_stop_;
  uint32_t gate_block_ = 0;
  BlockObserver* observer_ = nullptr;
  bool observes_instructions_ = false;  // the observer wants instruction events
  // ARM blocks checked for conditional instructions, and those hooked.
  BlockTable<bool> condition_blocks_;
  std::unordered_set<uint32_t> condition_hooks_;
  // A block (address, size) kept from running to be translated with its hooks.
  std::optional<std::pair<uint32_t, uint32_t>> retranslate_;
  // With code on writable pages a block can stop part way (a store over the
  // code after it): its event waits for the next one or the run's end, and
  // the stop shortens it to the instructions that ran.
  bool writable_code_ = false;
  struct BlockEvent {
    uint32_t addr, instructions;
    bool thumb;
  };
  std::optional<BlockEvent> pending_block_;
  void report_block(uint32_t addr, uint32_t instructions, bool thumb) {
    flush_block();
    if (!observer_) return;
    if (writable_code_) {
      pending_block_ = BlockEvent{addr, instructions, thumb};
    } else {
      observer_->on_block(addr, instructions, thumb);
    }
  }
  void flush_block() {
    if (pending_block_ && observer_) {
      observer_->on_block(pending_block_->addr, pending_block_->instructions,
                          pending_block_->thumb);
    }
    pending_block_.reset();
    for (const Shown& f : pending_shown_) hand_on(f);
    pending_shown_.clear();
  }
  // What an instruction showed as it ran (BlockObserver), after its block's
  // event: with it while it waits.
  struct Shown {
    bool failed;  // else an unaligned word load
    uint32_t addr;
  };
  std::vector<Shown> pending_shown_;
  void shown(const Shown& f) {
    if (!observes_instructions_) return;
    if (pending_block_) {
      pending_shown_.push_back(f);
    } else {
      hand_on(f);
    }
  }
  void hand_on(const Shown& f) {
    if (f.failed) {
      observer_->on_condition_failed(f.addr);
    } else {
      observer_->on_unaligned_load(f.addr);
    }
  }

  // Watchpoints.
  const WatchSet* watches_ = nullptr;
  std::vector<uc_hook> watch_hooks_;
  std::optional<WatchHit> watch_hit_;  // by the instruction at insn_pc_
  uint32_t insn_pc_ = 0;
  WatchUndo undo_;
  WatchHit last_watch_{};
};

Result<void> UnicornCore::open(const MemoryLayout& layout) {
  auto failed = [](const char* what, uc_err err) {
    return fail(kExitCpuFault, fmt::format("{}: {}", what, uc_strerror(err)));
  };
  uc_err err = uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_ARM | UC_MODE_BIG_ENDIAN), &uc_);
  if (err != UC_ERR_OK) {
    uc_ = nullptr;
    return failed("cannot start the emulator", err);
  }
  if ((err = uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_926)) != UC_ERR_OK) {
    return failed("cannot select the ARM926 core", err);
  }
  set_reg(kCpsr, kThreadResetCpsr);
  mappings_ = layout.mappings;
  guarded_ = layout.guarded;
  for (const Mapping& m : layout.mappings) {
    void* mem = mmap(nullptr, m.range.size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mem == MAP_FAILED) return failed("cannot allocate the device memory", UC_ERR_NOMEM);
    guest_.push_back({m.range, static_cast<uint8_t*>(mem), (m.permissions & kWrite) != 0,
                      (m.permissions & kExec) != 0});
    if ((err = uc_mem_map_ptr(uc_, m.range.base, m.range.size, uc_perms(m.permissions), mem)) !=
        UC_ERR_OK) {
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
  // The unaligned accesses' hooks come first: Unicorn calls no hook of an
  // access after one has stopped the run, and a refused store must be undone.
  for (auto [type, callback] :
       {std::pair{UC_HOOK_MEM_READ, reinterpret_cast<void*>(&on_read)},
        std::pair{UC_HOOK_MEM_READ_AFTER, reinterpret_cast<void*>(&on_read_after)},
        std::pair{UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&on_write)}}) {
    if ((err = uc_hook_add(uc_, &hook, type, callback, this, 1, 0)) != UC_ERR_OK) {
      return failed("cannot install the emulator's hooks", err);
    }
  }
  for (const AddressRange& ro : layout.guarded) {
    if (uc_hook_add(uc_, &hook, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&on_guarded_write), this,
                    ro.base, ro.end() - 1) != UC_ERR_OK) {
      return failed("cannot guard the image's code", UC_ERR_HOOK);
    }
  }
  // Code the program may write: the gate's verdicts on it must go, and so
  // must the rest of a block a store overwrites.
  for (const Mapping& m : layout.mappings) {
    writable_code_ |= (m.permissions & (kWrite | kExec)) == (kWrite | kExec);
    if ((m.permissions & (kWrite | kExec)) == (kWrite | kExec) &&
        (uc_hook_add(uc_, &hook, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&on_code_write), this,
                     m.range.base, m.range.end() - 1) != UC_ERR_OK ||
         uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&on_writable_code), this,
                     m.range.base, m.range.end() - 1) != UC_ERR_OK)) {
      return failed("cannot watch the image's writable code", UC_ERR_HOOK);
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

CoreStop UnicornCore::run(uint64_t budget, bool heads) {
  struct FlushBlock {
    UnicornCore& core;
    ~FlushBlock() { core.flush_block(); }
  } flush_at_return{*this};
  stop_.reset();
  halted_ = false;
  uint32_t pc = reg(15);
  stop_at_ = instructions_ + budget;
  heads_ = heads;
  passing_ = breakpoints_.count(pc) != 0;
  pass_over_ = pc;
  watch_hit_.reset();
  uint16_t prefix = 0, suffix = 0;
  if (budget == 1 && thumb() && fetch16(pc, prefix) && thumb_is_bl_prefix(prefix) &&
      fetch16(pc + 2, suffix) && thumb_is_bl_suffix(suffix)) {
    run_bl_prefix(pc, prefix);  // Unicorn would run both halves as one
    ++instructions_;
    report_block(pc, 1, true);
    return {CoreStop::kBudget, pc + 2, {}};
  }
  std::optional<uint32_t> head_end;  // this pass runs a block's head, to there
  for (;;) {
    pc = reg(15);
    gate_stop_.reset();
    realign_ = false;
    kept_block_.reset();
    head_.reset();
    retranslate_at_.reset();
    // A head ends where its translation ends: the block's own translation
    // goes first, and the shortened one after.
    if (head_end) uc_ctl_remove_cache(uc_, pc, uint64_t{*head_end} + 4);
    uc_err err =
        uc_emu_start(uc_, pc | (thumb() ? 1 : 0), head_end ? *head_end : kReturnAddress, 0, 0);
    if (head_end) uc_ctl_remove_cache(uc_, pc, uint64_t{*head_end} + 4);
    head_end.reset();
    if (kept_block_) set_reg(15, *kept_block_);
    const bool retranslated = retranslate_.has_value();
    if (retranslate_) {
      // Translated again, with its hooks, now that the engine has stopped.
      uc_ctl_remove_cache(uc_, retranslate_->first,
                          uint64_t{retranslate_->first} + retranslate_->second);
      retranslate_.reset();
    }
    restore_load();
    finish_store();
    std::optional<CoreStop> gate_result;
    if (gate_stop_ && !stop_) {
      gate_result = serve_gate(*gate_stop_, gate_block_);
    }
    if (watch_hit_ && stop_ && stop_->kind == CoreStop::kWatch) {
      return watch_stop();
    }
    if (stop_ && stop_->kind == CoreStop::kBudget && head_) {
      // The block that would pass the budget: its instructions within it
      // run as a run of their own, to the address after them.
      const Head h = *head_;
      set_reg(15, h.pc);
      if (const uint32_t end = head_end_of(h); end != h.pc) {
        stop_.reset();
        head_end = end;
        continue;
      }
    }
    if (stop_) {
      return *stop_;
    }
    if (gate_result) {
      return *gate_result;
    }
    pc = reg(15);
    if (halted_) {
      return {CoreStop::kHalted, pc, {}};
    }
    if (realign_) {
      set_reg(15, pc & ~3u);
      continue;
    }
    if (retranslated) continue;  // the block kept from running, now with its hooks
    if (retranslate_at_) {
      set_reg(15, *retranslate_at_);
      if (instructions_ < stop_at_) continue;
      return {CoreStop::kBudget, *retranslate_at_, {}};
    }
    if (gate_stop_ && instructions_ < stop_at_) {
      continue;  // served; the run goes on behind it
    }
    if (err == UC_ERR_OK && pc == kReturnAddress) {
      return {CoreStop::kReturned, pc, {}};
    }
    if (err == UC_ERR_OK) {
      return {CoreStop::kBudget, pc, {}};
    }
    return {CoreStop::kError, pc, uc_strerror(err)};
  }
}

uint32_t UnicornCore::head_end_of(const Head& h) const {
  if (!thumb()) return h.pc + 4 * h.count;
  // Unicorn runs a BL/BLX pair as one instruction: a head ends before a
  // pair it would split.
  uint32_t at = h.pc;
  for (uint32_t n = 0; n < h.count;) {
    uint16_t first = 0, second = 0;
    const bool pair = fetch16(at, first) && thumb_is_bl_prefix(first) && fetch16(at + 2, second) &&
                      thumb_is_bl_suffix(second);
    if (pair && n + 2 > h.count) break;
    at += pair ? 4 : 2;
    n += pair ? 2 : 1;
  }
  return at;
}

std::optional<CoreStop> UnicornCore::serve_gate(const GateStop& g, uint32_t block_pc) {
  bool in_thumb = thumb();
  if (g.pc != block_pc) {
    // Run the block up to the stop, translated anew to end there; then drop
    // that translation, which ends the run wherever it is reached.
    uc_ctl_remove_cache(uc_, block_pc, uint64_t{g.pc} + 4);
    gate_stop_.reset();
    uc_emu_start(uc_, block_pc | (in_thumb ? 1 : 0), g.pc, 0, 0);
    uc_ctl_remove_cache(uc_, block_pc, uint64_t{g.pc} + 4);
    restore_load();
    finish_store();
    gate_stop_ = g;
    if (stop_ || retranslate_at_) return std::nullopt;
    uint32_t pc = reg(15);
    if (pc != g.pc) return CoreStop{halted_ ? CoreStop::kHalted : CoreStop::kBudget, pc, {}};
    if (instructions_ >= stop_at_) return CoreStop{CoreStop::kBudget, pc, {}};
  }
  // The block hook runs before a breakpoint's code hook.
  if (breakpoints_.count(g.pc) != 0) {
    if (!passing_ || pass_over_ != g.pc) return CoreStop{CoreStop::kBreakpoint, g.pc, {}};
    passing_ = false;
  }
  ++instructions_;  // each of these counts as one instruction, a trap too
  report_block(g.pc, 1, thumb());
  uint8_t word[4] = {};
  uc_mem_read(uc_, g.pc, word, 4);
  const uint32_t insn = load_be32(word);  // in ARM state
  switch (g.kind) {
    case GateStop::kUndefined:
      if (!in_thumb && (insn >> 28) != 0xF && !arm_condition_passed(insn, reg(kCpsr))) {
        set_reg(15, g.pc + 4);  // a failing condition makes it a no-op
        condition_failed(g.pc);
        return std::nullopt;
      }
      return CoreStop{CoreStop::kUndefined, g.pc, {}};
    case GateStop::kMrsCpsr:
      if (arm_condition_passed(insn, reg(kCpsr))) {
        set_reg((insn >> 12) & 15, reg(kCpsr));
      } else {
        condition_failed(g.pc);
      }
      set_reg(15, g.pc + 4);
      return std::nullopt;
    case GateStop::kBlPrefix:
      run_bl_prefix(g.pc, static_cast<uint16_t>(insn >> 16));
      return std::nullopt;
    case GateStop::kNoOp:
      set_reg(15, g.pc + 4);
      return std::nullopt;
    case GateStop::kSwap: {
      swap_pc_ = g.pc;
      if (!arm_condition_passed(insn, reg(kCpsr))) {
        condition_failed(g.pc);
      } else if (!execute_arm_swp(insn, *this)) {
        return stop_ ? *stop_ : CoreStop{CoreStop::kFault, g.pc, {}};
      }
      set_reg(15, g.pc + 4);
      return std::nullopt;
    }
    case GateStop::kPairSplit:
      run_bl_prefix(g.pc, static_cast<uint16_t>(insn >> 16));
      return CoreStop{CoreStop::kBreakpoint, g.pc + 2, {}};
  }
  return std::nullopt;
}

bool UnicornCore::swap_fault(FaultKind kind, uint32_t addr) {
  if (host_.memory_fault({kind, addr, 4, swap_pc_}))
    stop_ = CoreStop{CoreStop::kFault, swap_pc_, {}};
  return false;
}

// SWP's word (aligned, so within one mapping) by classify_access over the
// layout's mappings. On the bus register SWP is an aligned word read then an
// aligned word write, the two accesses the page takes (as on the JIT core).
AccessClass UnicornCore::classify_swap(uint32_t addr, bool write) const {
  auto m = std::find_if(mappings_.begin(), mappings_.end(),
                        [&](const Mapping& x) { return x.range.contains(addr); });
  return classify_access(
      {addr, addr, 4, write},
      [&](uint64_t, uint64_t, unsigned permission) {
        return m != mappings_.end() && (m->permissions & permission) == permission;
      },
      [&](uint32_t a, unsigned size) {
        return std::any_of(guarded_.begin(), guarded_.end(),
                           [&](const AddressRange& g) { return g.overlaps(a, size); });
      });
}

bool UnicornCore::load_word(uint32_t addr, uint32_t& value) {
  const AccessClass access = classify_swap(addr, false);
  if (access.target == AccessClass::kBus) {
    value = host_.bus_read(addr);
    return true;
  }
  if (access.target == AccessClass::kFault) return swap_fault(access.fault, addr);
  uint8_t b[4];
  if (uc_mem_read(uc_, addr, b, 4) != UC_ERR_OK) return swap_fault(FaultKind::kUnmappedRead, addr);
  value = load_be32(b);
  return true;
}

bool UnicornCore::store_word(uint32_t addr, uint32_t value) {
  const AccessClass access = classify_swap(addr, true);
  if (access.target == AccessClass::kBus) {
    host_.bus_write(addr, value);
    return true;
  }
  if (access.target == AccessClass::kFault) return swap_fault(access.fault, addr);
  auto m = std::find_if(mappings_.begin(), mappings_.end(),
                        [&](const Mapping& x) { return x.range.contains(addr); });
  uint8_t b[4];
  store_be32(b, value);
  uc_mem_write(uc_, addr, b, 4);
  if (m->permissions & kExec) {
    uc_ctl_remove_cache(uc_, addr, uint64_t{addr} + 4);
    gate_.invalidate(addr, 4);
  }
  return true;
}

void UnicornCore::run_bl_prefix(uint32_t pc, uint16_t prefix) {
  BlHalfResult r = execute_thumb_bl_half(prefix, pc, reg(kLr));
  set_reg(kLr, r.lr);
  set_reg(15, r.pc);
}

void UnicornCore::set_watchpoints(const WatchSet* set) {
  for (uc_hook h : watch_hooks_) uc_hook_del(uc_, h);
  watch_hooks_.clear();
  watches_ = set && !set->empty() ? set : nullptr;
  if (watches_) {
    uc_hook h;
    if (uc_hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(&on_watch_code), this, 1, 0) ==
        UC_ERR_OK) {
      watch_hooks_.push_back(h);
    }
    for (const Watchpoint& w : watches_->all()) {
      // The hook sees an access by its first byte: begin early enough for
      // an access of up to 8 bytes that reaches into the range.
      uint64_t begin = w.addr < 7 ? 0 : w.addr - 7;
      if (uc_hook_add(uc_, &h, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE,
                      reinterpret_cast<void*>(&on_watch_access), this, begin,
                      uint64_t{w.addr} + w.len - 1) == UC_ERR_OK) {
        watch_hooks_.push_back(h);
      }
    }
  }
  // Code translated before the change has the old hooks compiled in. (A
  // flush of all translations costs seconds in this Unicorn: only the
  // image's code is dropped.)
  for (const Mapping& m : mappings_) {
    if (m.permissions & kExec) uc_ctl_remove_cache(uc_, m.range.base, m.range.end());
  }
}

void UnicornCore::on_watch_code(uc_engine*, uint64_t addr, uint32_t, void* p) {
  UnicornCore* c = self(p);
  if (c->watch_hit_) {
    uc_emu_stop(c->uc_);  // the instruction at addr does not run
    return;
  }
  static int ids[17] = {
      UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R4,  UC_ARM_REG_R5,
      UC_ARM_REG_R6,  UC_ARM_REG_R7, UC_ARM_REG_R8, UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
      UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC, UC_ARM_REG_CPSR};
  void* values[17];
  for (int i = 0; i < 17; ++i) values[i] = &c->undo_.regs[static_cast<size_t>(i)];
  uc_reg_read_batch(c->uc_, ids, values, 17);
  c->undo_.regs[15] = static_cast<uint32_t>(addr);
  c->undo_.written.clear();
  c->insn_pc_ = static_cast<uint32_t>(addr);
}

void UnicornCore::on_watch_access(uc_engine* uc, uc_mem_type type, uint64_t addr, int size, int64_t,
                                  void* p) {
  UnicornCore* c = self(p);
  const bool write = type == UC_MEM_WRITE;
  if (!c->watch_hit_) {
    c->watch_hit_ =
        c->watches_->match(static_cast<uint32_t>(addr), static_cast<unsigned>(size), write);
    // Nothing else runs behind it: the next instruction's code hook stops.
    if (c->watch_hit_ && !c->stop_) c->stop_ = CoreStop{CoreStop::kWatch, c->insn_pc_, {}};
  }
  if (write) {
    uint8_t old[8] = {};
    unsigned n = std::min(static_cast<unsigned>(size), 8u);
    if (uc_mem_read(uc, addr, old, n) == UC_ERR_OK) {
      c->undo_.note_write(*c->watches_, static_cast<uint32_t>(addr), old, n);
    }
  }
}

CoreStop UnicornCore::watch_stop() {
  // The block hook counted whole blocks: count to the instruction put back,
  // which may have ended the block before the one running.
  uint32_t base = block_addr_ & ~1u;
  if (insn_pc_ >= base && insn_pc_ < base + block_size_) {
    count_to(insn_pc_, false);
  } else {
    instructions_ = block_count_ - 1;
  }
  undo_.restore(*this);
  last_watch_ = *watch_hit_;
  watch_hit_.reset();
  return {CoreStop::kWatch, insn_pc_, {}};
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
  } else {
    return;
  }
  gate_.clear();  // a breakpoint on a BL suffix is a gate stop
  // Unicorn puts a code hook's call into a block when it translates it:
  // blocks translated before the change must go.
  uc_ctl_remove_cache(uc_, addr, uint64_t{addr} + 4);
}

void UnicornCore::on_block(uc_engine*, uint64_t addr, uint32_t size, void* p) {
  UnicornCore* c = self(p);
  const bool thumb = c->thumb();
  if (!thumb && (addr & 3) != 0) {
    // An ARM-state branch to an address with bit 1 set (UNPREDICTABLE) goes
    // on at the word: ARM fetches ignore address[1:0].
    c->realign_ = true;
    uc_emu_stop(c->uc_);
    return;
  }
  // A stop here keeps the block from running: it is counted when it runs.
  if (c->instructions_ >= c->stop_at_ || c->halted_) {
    c->stop(c->halted_ ? CoreStop::kHalted : CoreStop::kBudget, static_cast<uint32_t>(addr));
    c->kept_block_ = static_cast<uint32_t>(addr) & ~1u;
    return;
  }
  // Before the gate, so that the run up to a gate stop (a prefix of this
  // block) finds its instructions hooked.
  if (c->observes_instructions_ && !thumb &&
      c->hook_conditions(static_cast<uint32_t>(addr), size)) {
    c->retranslate_ = std::pair{static_cast<uint32_t>(addr), size};
    c->kept_block_ = static_cast<uint32_t>(addr);
    uc_emu_stop(c->uc_);
    return;
  }
  if (auto g = c->gate_.check(static_cast<uint32_t>(addr), size, thumb)) {
    c->gate_stop_ = g;
    c->gate_block_ = static_cast<uint32_t>(addr) & ~1u;
    uc_emu_stop(c->uc_);
    return;
  }
  c->block_addr_ = static_cast<uint32_t>(addr);
  c->block_size_ = size;
  c->block_accesses_ = 0;
  c->block_overwritten_ = false;
  c->block_count_ = c->instructions_;
  const uint32_t count = thumb ? size / 2 : size / 4;
  if (c->instructions_ + count > c->stop_at_) {
    // The block would pass the budget: the run ends before it, and for an
    // exact run its instructions within the budget run next as a head.
    c->stop(CoreStop::kBudget, static_cast<uint32_t>(addr));
    c->kept_block_ = static_cast<uint32_t>(addr) & ~1u;
    if (c->heads_) {
      c->head_ = Head{static_cast<uint32_t>(addr) & ~1u,
                      static_cast<uint32_t>(c->stop_at_ - c->instructions_)};
    }
    return;
  }
  c->instructions_ += count;
  c->report_block(static_cast<uint32_t>(addr) & ~1u, count, thumb);
}

void UnicornCore::on_code(uc_engine*, uint64_t addr, uint32_t, void* p) {
  UnicornCore* c = self(p);
  if (c->passing_ && static_cast<uint32_t>(addr) == c->pass_over_) {
    c->passing_ = false;
    return;
  }
  if (!c->stop_) c->count_to(static_cast<uint32_t>(addr), false);  // not executed
  c->stop(CoreStop::kBreakpoint, static_cast<uint32_t>(addr));
}

bool UnicornCore::hook_conditions(uint32_t addr, uint32_t size) {
  bool added = false;
  condition_blocks_.get(addr, size / 4, false, [&] {
    for (uint32_t at = addr; at - addr + 4 <= size; at += 4) {
      uint8_t word[8];
      const bool has_next = at - addr + 8 <= size;
      if (uc_mem_read(uc_, at, word, has_next ? 8 : 4) != UC_ERR_OK ||
          load_be32(word) >> 28 >= 0xE || condition_hooks_.count(at) ||
          !observer_->condition_matters(
              load_be32(word), has_next ? std::optional{load_be32(word + 4)} : std::nullopt)) {
        continue;
      }
      uc_hook hook;
      if (uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&on_condition), this, at,
                      at) == UC_ERR_OK) {
        condition_hooks_.insert(at);
        added = true;
      }
    }
    return true;
  });
  return added;
}

void UnicornCore::on_condition(uc_engine*, uint64_t addr, uint32_t, void* p) {
  UnicornCore* c = self(p);
  const auto at = static_cast<uint32_t>(addr);
  const HostRange* h = c->guest_range(at, 4);
  if (!h || !c->observer_ || c->thumb()) return;
  if (!arm_condition_passed(load_be32(h->mem + (at - h->range.base)), c->reg(kCpsr))) {
    c->condition_failed(at);
  }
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
  if (size >= 4 || c->stop_) {
    return;  // a word store reaches the aligned word (unaligned_access.h)
  }
  c->report(c->fault_at(FaultKind::kWindowStore, aligned_address(static_cast<uint32_t>(addr), size),
                        size));
}

void UnicornCore::on_guarded_write(uc_engine*, uc_mem_type, uint64_t addr, int size, int64_t,
                                   void* p) {
  UnicornCore* c = self(p);
  if (!c->stop_) {
    c->report(c->fault_at(FaultKind::kReadOnlyWrite, addr, size));
  }
}

std::optional<uint32_t> UnicornCore::access_pc(uint32_t addr, unsigned size, bool write,
                                               bool precise) const {
  uint32_t code_size = std::min<uint32_t>(block_size_, 4096);
  std::vector<uint8_t> code(code_size);
  if (code_size == 0 ||
      uc_mem_read(uc_, block_addr_ & ~1u, code.data(), code.size()) != UC_ERR_OK) {
    return std::nullopt;
  }
  RegisterFile regs{};
  for (unsigned i = 0; i < 16; ++i) regs[i] = reg(i);
  std::optional<Disassembler::AccessHint> hint;
  if (precise) hint = Disassembler::AccessHint{block_accesses_, reg(kCpsr)};
  auto site =
      disassembler_.find_access(code, block_addr_ & ~1u, thumb(), addr, size, write, regs, hint);
  if (!site) return std::nullopt;
  return site->pc;
}

bool UnicornCore::load_rotates(uint32_t addr, unsigned size, std::optional<uint32_t>* at) const {
  if (size != 4) return false;
  bool in_thumb = thumb();
  auto pc = access_pc(addr, size, false, true);
  if (at) *at = pc;
  if (!pc) return true;  // LDR is the usual unaligned load
  uint8_t b[4];
  if (uc_mem_read(uc_, *pc, b, in_thumb ? 2 : 4) != UC_ERR_OK) return true;
  return in_thumb ? thumb_loads_rotated_word(load_be16(b)) : arm_loads_rotated_word(load_be32(b));
}

void UnicornCore::mend_load(uint32_t addr, unsigned size) {
  uint32_t at = aligned_address(addr, size);
  const HostRange* h = guest_range(at, static_cast<uint32_t>(addr - at) + size);
  if (!h || size > sizeof load_mend_.original) {
    return;  // runs into memory that is not there: the access faults
  }
  uint8_t* bytes = h->mem + (addr - h->range.base);
  uint8_t want[8];
  std::memcpy(want, h->mem + (at - h->range.base), size);
  std::optional<uint32_t> pc;
  if (load_rotates(addr, size, &pc)) {
    store_be32(want, rotated_word(load_be32(want), addr));
    if (pc) shown({false, *pc});
  }
  std::memcpy(load_mend_.original, bytes, size);
  load_mend_.addr = addr;
  load_mend_.size = size;
  std::memcpy(bytes, want, size);
}

void UnicornCore::restore_load() {
  if (load_mend_.size == 0) return;
  const HostRange* h = guest_range(load_mend_.addr, load_mend_.size);
  std::memcpy(h->mem + (load_mend_.addr - h->range.base), load_mend_.original, load_mend_.size);
  load_mend_.size = 0;
}

void UnicornCore::finish_store() {
  if (store_mend_.size == 0) return;
  unsigned size = store_mend_.size;
  store_mend_.size = 0;
  // A store the run ends on did not happen: only the engine's bytes are undone.
  const bool refused = stop_ && stop_->kind == CoreStop::kFault;
  uint8_t value[8];
  if (size == 2) {
    store_be16(value, static_cast<uint16_t>(store_mend_.value));
  } else if (size == 4) {
    store_be32(value, static_cast<uint32_t>(store_mend_.value));
  } else {
    store_be32(value, static_cast<uint32_t>(store_mend_.value >> 32));
    store_be32(value + 4, static_cast<uint32_t>(store_mend_.value));
  }
  uint32_t addr = store_mend_.addr, at = aligned_address(addr, size);
  const HostRange* h = guest_range(at, static_cast<uint32_t>(addr - at) + size);
  if (h->exec) {
    // Code may lie there: Unicorn's own writes drop its translations.
    uc_mem_write(uc_, addr, store_mend_.original, size);
    if (!refused) uc_mem_write(uc_, at, value, size);
    gate_.invalidate(at, static_cast<uint32_t>(addr - at) + size);
    return;
  }
  std::memcpy(h->mem + (addr - h->range.base), store_mend_.original, size);
  if (!refused) std::memcpy(h->mem + (at - h->range.base), value, size);
}

void UnicornCore::on_read(uc_engine*, uc_mem_type, uint64_t addr, int size, int64_t, void* p) {
  UnicornCore* c = self(p);
  c->finish_store();
  // The engine splits an unaligned access into aligned ones before the bus
  // page's callbacks see it: judged here, at the address as made.
  if (refused_on_bus_page(addr, size) && !c->stop_) {
    c->report(c->fault_at(FaultKind::kBusRead, addr, size));
  }
  if (unaligned(addr, size) && !c->stop_)
    c->mend_load(static_cast<uint32_t>(addr), static_cast<unsigned>(size));
  ++c->block_accesses_;
}

void UnicornCore::on_read_after(uc_engine*, uc_mem_type, uint64_t, int, int64_t, void* p) {
  self(p)->restore_load();
}

void UnicornCore::on_write(uc_engine*, uc_mem_type, uint64_t addr, int size, int64_t value,
                           void* p) {
  UnicornCore* c = self(p);
  c->finish_store();
  ++c->block_accesses_;
  if (refused_on_bus_page(addr, size) && !c->stop_) {
    c->report(c->fault_at(FaultKind::kBusWrite, addr, size));
    return;
  }
  if (!unaligned(addr, size) || size > 8) return;
  uint32_t at = aligned_address(static_cast<uint32_t>(addr), static_cast<unsigned>(size));
  const HostRange* h =
      c->guest_range(at, static_cast<uint32_t>(addr - at) + static_cast<unsigned>(size));
  if (!h || !h->writable) return;  // the access faults
  std::memcpy(c->store_mend_.original, h->mem + (addr - h->range.base), static_cast<size_t>(size));
  c->store_mend_.addr = static_cast<uint32_t>(addr);
  c->store_mend_.size = static_cast<unsigned>(size);
  c->store_mend_.value = static_cast<uint64_t>(value);
}

void UnicornCore::on_code_write(uc_engine*, uc_mem_type, uint64_t addr, int size, int64_t,
                                void* p) {
  UnicornCore* c = self(p);
  c->gate_.invalidate(static_cast<uint32_t>(addr), static_cast<uint64_t>(size));
  // Code after the storing instruction in the block running now.
  const uint64_t next = uint64_t{c->writable_code_pc_} + (c->thumb() ? 2 : 4);
  const uint64_t block_end = uint64_t{c->block_addr_ & ~1u} + c->block_size_;
  if (addr + static_cast<uint64_t>(size) > next && addr < block_end) {
    c->block_overwritten_ = true;
  }
}

void UnicornCore::on_writable_code(uc_engine*, uint64_t addr, uint32_t, void* p) {
  UnicornCore* c = self(p);
  if (!c->block_overwritten_) {
    c->writable_code_pc_ = static_cast<uint32_t>(addr);
    return;
  }
  // The instruction at addr would run as translated before the store: the
  // run ends before it and goes on from it (run).
  c->block_overwritten_ = false;
  if (c->stop_) return;
  c->count_to(static_cast<uint32_t>(addr), false);
  const uint32_t base = c->block_addr_ & ~1u;
  if (c->pending_block_ && c->pending_block_->addr == base) {
    c->pending_block_->instructions = (static_cast<uint32_t>(addr) - base) / (c->thumb() ? 2 : 4);
  }
  c->retranslate_at_ = static_cast<uint32_t>(addr);
  uc_emu_stop(c->uc_);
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
      if (static_cast<uint32_t>(addr) == kReturnAddress) {
        c->stop(CoreStop::kReturned, kReturnAddress);
        return false;
      }
      kind = type == UC_MEM_FETCH_PROT ? FaultKind::kFetchNonExecutable : FaultKind::kFetchUnmapped;
      // The core stands at the address not fetched. An ARM fetch reads the
      // word (a branch to bit 1 set is UNPREDICTABLE, taken as the word),
      // where the engine keeps the address branched to.
      if (!c->thumb()) addr &= ~uint64_t{3};
      c->host_.memory_fault(c->fault_at(kind, addr, size));
      c->set_reg(15, static_cast<uint32_t>(addr));
      c->stop(CoreStop::kFault, static_cast<uint32_t>(addr));
      return false;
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
  c->count_fault(static_cast<uint32_t>(addr), static_cast<unsigned>(size),
                 type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_WRITE_PROT);
  c->stop(CoreStop::kFault, c->block_addr_);
  return false;
}

// Unicorn hands device callbacks little-endian values; the core is big-endian.
uint64_t UnicornCore::on_bus_read(uc_engine*, uint64_t offset, unsigned size, void* p) {
  UnicornCore* c = self(p);
  uint32_t addr = kBusPage.base + static_cast<uint32_t>(offset);
  if (c->stop_) {
    return 0;
  }
  if (size != 4 || offset % 4 != 0) {
    c->report(c->fault_at(FaultKind::kBusRead, addr, static_cast<int>(size)));
    return 0;
  }
  return swap32(c->host_.bus_read(addr));
}

void UnicornCore::on_bus_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value,
                               void* p) {
  UnicornCore* c = self(p);
  uint32_t addr = kBusPage.base + static_cast<uint32_t>(offset);
  if (c->stop_) {
    return;
  }
  if (size != 4 || offset % 4 != 0) {
    c->report(c->fault_at(FaultKind::kBusWrite, addr, static_cast<int>(size)));
    return;
  }
  c->host_.bus_write(addr, swap32(static_cast<uint32_t>(value)));
}

}  // namespace

Result<std::unique_ptr<Core>> make_unicorn_core(const MemoryLayout& layout, CoreHost& host,
                                                const CoreOptions&) {
  auto core = std::make_unique<UnicornCore>(host);
  if (auto opened = core->open(layout); !opened) return Unexpected(std::move(opened).error());
  return std::unique_ptr<Core>(std::move(core));
}

}  // namespace tarn::emu

// The JIT core: dynarmic's A32 JIT as an ARMv5TE core with big-endian data
// (CPSR.E set) and BE32 code.
//
// Memory is one sparse 4 GiB memory file the host maps. With fastmem (the
// default) it is mapped a second time for the JIT, where the pages the
// guest may read and write are writable, those it may only read (and those
// that hold code or a guarded section) read-only, and the rest absent; the
// JIT accesses that view directly, and a bad access faults there and falls
// back to the memory callbacks below, which check it against the map.
// Fastmem installs the JIT's SIGSEGV handler, which passes faults outside
// JIT code on to the handler before it and leaves every other signal alone.
// By default the host's alignment check is on while the translated code
// runs (host_alignment_check.h), so that an unaligned access faults too and
// comes to the callbacks, which make it as the ARM926 does (jit_unaligned.h).
// Where the host cannot check alignment, in exact mode, with a block
// observer, and with CoreOptions::page_table_memory, the JIT reaches memory
// through its page table instead, with misalignment detection: the pages
// the guest may only read come from a read-only mapping of the file where a
// store is caught (read_only_view.h). Two other paths: fast_memory, fastmem
// with unaligned accesses as the host makes them, and ir_memory, fastmem
// with the word, halfword and doubleword transfers made by the translated
// code itself (jit_word_access.h): it lets a wild unaligned pointer far
// above the mapped memory reach mapped memory instead of faulting, and is
// kept to measure against.
//
// The code-fetch callback is the decode gate: it hands the JIT each
// instruction in the byte order of the state being translated (ARM words,
// Thumb halfwords, by CPSR.T) and puts an always-undefined encoding in place
// of every encoding ARMv5TE does not define, of every breakpoint, of every
// byte or halfword store, of SWP, and of what the thread's User mode must see
// otherwise than the JIT would run it (coprocessor access, MRS, the halves
// of a BL pair when they run apart). Undefined instructions reach
// ExceptionRaised with their exact pc; the run loop below then tells a
// breakpoint, a diverted instruction (run here or by subword_store.cpp,
// which checks the window with the registers of that instruction) and a
// real undefined instruction (a kernel call or a fault, for the emulator)
// apart from the bytes in memory. Ticks count instructions, a trap and each
// half of a BL pair included.
//
// A bad access outside exact mode is named from notes the translated code
// leaves (jit_fault_site.h): the JIT runs on past it to where it notices
// the halt, with every page closed and the callbacks dropping what the rest
// of the block reads and writes, and the count is brought back to the
// faulting instruction where the notes show where the JIT stopped.
//
// Code on pages that are also writable is watched: the JIT's stores there
// reach the callbacks, which drop the translations of code they overwrite;
// such images run the JIT in its exact mode (see open).
//
// While an observer is set (the profile, the coverage, the cycle model),
// every translated block reports itself each time it runs
// (jit_block_events.h); the gate then also diverts every conditional ARM
// instruction, which the core skips when its condition fails and runs in a
// step of its own when it passes, so that no block starts conditionally;
// except, for an observer that does not price instructions, those the JIT
// runs in its blocks with the condition applied in IR (jit_condition_fold.h).
// An observer that prices instructions (the cycle model) is also told of
// each failed condition, and of each unaligned word load, whose instruction
// the read callback names from the fault-site notes (or the pc of a step).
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
#include <unordered_set>

#include "common/byte_order.h"
#include "sim/emu/armv5te_decode.h"
#include "sim/emu/armv5te_unpredictable.h"
#include "sim/emu/core.h"
#include "sim/emu/dead_load.h"
#include "sim/emu/host_alignment_check.h"
#include "sim/emu/jit_block_events.h"
#include "sim/emu/jit_condition_fold.h"
#include "sim/emu/jit_fault_site.h"
#include "sim/emu/jit_ir.h"
#include "sim/emu/jit_unaligned.h"
#include "sim/emu/jit_word_access.h"
#include "sim/emu/memory_access.h"
#include "sim/emu/read_only_view.h"
#include "sim/emu/subword_store.h"
#include "sim/emu/thumb_bl_half.h"
#include "sim/emu/thumb_flags.h"
#include "sim/emu/traps.h"
#include "sim/emu/unaligned_access.h"

namespace tarn::emu {
namespace {

using Dynarmic::HaltReason;
namespace A32 = Dynarmic::A32;

constexpr uint64_t kSpace = uint64_t{1} << 32;
constexpr uint64_t kPage = 0x1000;
constexpr uint32_t kEndianBit = 1u << 9;  // CPSR.E: big-endian data
constexpr uint32_t kModeBits = 0x1F;
constexpr HaltReason kHaltRequest = HaltReason::UserDefined1;  // Core::halt
constexpr HaltReason kHaltTrap = HaltReason::UserDefined2;     // a trap to serve
constexpr HaltReason kHaltCode = HaltReason::UserDefined3;     // stored code to retranslate
constexpr uint32_t kArmCondition = 0xF0000000;
// An FPSCR mode bit (default NaN) the guest never sees: set while a diverted
// conditional load runs as its unconditional form, it gives that form's
// translation a location of its own in the JIT's cache.
constexpr uint32_t kUnconditionalFpscr = 1u << 25;
using PageTable = std::array<uint8_t*, A32::UserConfig::NUM_PAGE_TABLE_ENTRIES>;

class DynarmicCore final : public Core,
                           private A32::UserCallbacks,
                           private SubwordStoreCpu,
                           private SwapCpu,
                           private TransferCpu {
 public:
  DynarmicCore(CoreHost& host, const CoreOptions& options)
      : host_(host),
        options_(options),
        words_in_ir_(options.ir_memory && !options.fast_memory),
        checked_(!options.page_table_memory && !options.fast_memory && !words_in_ir_ &&
                 host_alignment_check_available()) {}
  ~DynarmicCore() override;

  Result<void> open(const MemoryLayout& layout);

  const char* name() const override { return "dynarmic"; }
  uint32_t reg(unsigned n) const override {
    return n == kCpsr ? jit_->Cpsr() & kCpsrDefinedBits : jit_->Regs()[n];
  }
  void set_reg(unsigned n, uint32_t value) override {
    if (n == kCpsr) {
      // The thread stays in its mode; E is the JIT's own mark of big-endian data.
      value &= kCpsrDefinedBits & ~kModeBits;
      jit_->SetCpsr(value | (kThreadResetCpsr & kModeBits) | kEndianBit);
    } else {
      jit_->Regs()[n] = n == 15 ? value & ~1u : value;
    }
  }
  bool read(uint32_t addr, std::span<uint8_t> out) const override;
  bool write(uint32_t addr, std::span<const uint8_t> data) override;
  CoreStop run(uint64_t budget) override;
  uint64_t instructions() const override { return instructions_; }
  void halt() override { jit_->HaltExecution(kHaltRequest); }
  Result<void> own_memory() override;
  void set_watchpoints(const WatchSet* set) override;
  WatchHit watch_hit() const override { return last_watch_; }
  bool observe_blocks(BlockObserver* observer) override {
    events_.set_observer(observer);
    dead_loads_.clear();  // the gate diverts conditional ARM instructions while observed
    jit_->ClearCache();   // translate again, with or without the calls
    return true;
  }
  void set_breakpoint(uint32_t addr, bool on) override {
    if (on ? breakpoints_.insert(addr).second : breakpoints_.erase(addr) > 0) {
      jit_->InvalidateCacheRange(addr, 4);
      dead_loads_.clear();  // a breakpoint ends the code the gate hands over there
    }
    events_.set_deferred(exact_ || !breakpoints_.empty());  // a breakpoint's block loses it
  }

 private:
  struct Trap {
    enum Kind { kNone, kUndefined, kSvc, kFetch, kException } kind = kNone;
    uint32_t pc = 0;
    const char* what = "";
  };

  // kStep: the JIT runs it in a step of its own (a load it would drop, or an
  // instruction diverted only for the block events).
  enum class Diverted { kRan, kFaulted, kUndefined, kStep };
  // The map.
  const Mapping* mapping_at(uint64_t addr) const;
  bool mapped(uint64_t addr, uint64_t len, unsigned permission) const;
  bool guarded(uint32_t addr, unsigned size) const;
  // classify_access over this core's tables.
  AccessClass classify(uint32_t addr, uint32_t at, unsigned size, bool write) const {
    return classify_access(
        {addr, at, size, write},
        [this](uint64_t a, uint64_t len, unsigned permission) {
          return mapped(a, len, permission);
        },
        [this](uint32_t a, unsigned len) { return guarded(a, len); });
  }
  // classify for the JIT's callbacks, which also see the translated code's
  // own notes once the JIT makes those by the callbacks (after a fastmem
  // fault at the same place in an earlier translation).
  AccessClass classify_jit(uint32_t addr, uint32_t at, unsigned size, bool write) const {
    if (words_in_ir_ && kNotePage.contains(at)) return {AccessClass::kMemory};
    return classify(addr, at, size, write);
  }
  // Stored code: the translations of the words written are dropped.
  void code_written(uint32_t addr, unsigned size);
  bool thumb() const { return jit_->Cpsr() & kThumbBit; }
  uint16_t halfword(uint32_t addr) const { return load_be16(host_view_ + addr); }
  bool breakpoint_at(uint32_t addr) const { return breakpoints_.count(addr) && passing_ != addr; }
  // What the gate makes undefined whatever the address and mode of running.
  static bool arm_gated(uint32_t insn);
  // That, or a breakpoint's address.
  bool arm_diverted(uint32_t addr, uint32_t insn) const;
  static bool arm_conditional(uint32_t insn) { return (insn >> 28) < 0xE; }
  // A conditional instruction the JIT runs as its AL form in a block, with
  // its condition folded in (jit_condition_fold.h). An observer that wants
  // failed conditions gets them from the divert instead.
  bool condition_folded(uint32_t addr, uint32_t insn) const {
    return events_.observing() && !events_.wants_instruction_events() && !stepping_ &&
           arm_condition_foldable(insn) && !breakpoint_at(addr) && !arm_gated(insn) &&
           mapped(uint64_t{addr} + 4, 4, kExec);  // the block goes on to the next word
  }
  uint32_t gate_arm(uint32_t addr, uint32_t insn) const;
  // An ARM word as the JIT runs it: the gate's, or the transfer made in IR
  // in place of the gate's no-op; and the instruction at pc with its
  // condition passed (a diverted one run as its AL form) and User mode's
  // transfers made plain.
  uint32_t arm_run(uint32_t pc) const;
  uint32_t arm_effective(uint32_t pc, uint32_t insn) const;
  // A word transfer the gate diverts in the default memory path: one whose
  // condition may fail, or a load into r15.
  bool arm_transfer_diverted(uint32_t insn) const;
  uint16_t gate_thumb(uint32_t addr, uint16_t insn) const;
  bool drops_dead_load(uint32_t addr, uint32_t insn, bool is_thumb) const;
  // A Thumb transfer the JIT makes in IR (jit_word_access.h), and what the
  // fetch hands it: the gate's halfword, or the no-op standing for that.
  std::optional<Transfer> thumb_in_ir(uint32_t addr, uint16_t insn) const;
  uint16_t hand_thumb(uint32_t addr, uint16_t insn) const;
  uint32_t gate_thumb_word(uint32_t vaddr);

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
  // The JIT view's protection of a mapped page when nothing is watched:
  // writable pages are read-only there where a guarded section lies or code
  // may run, so that stores to them reach the callbacks.
  int page_protection(uint64_t page) const;
  // Counts the instructions of a block the JIT left in the middle, before
  // the one at pc (which it does not count either).
  uint32_t count_partial_block(uint32_t block_pc, uint32_t pc);
  // An instruction the gate made undefined and the core runs itself.
  Diverted run_diverted(uint32_t at);
  // A bad access by the JIT (load: a read); block_pc: where the block making
  // it starts, if not the block note (or Regs()[15] in exact mode and steps).
  // Outside exact mode the rest of the block runs on, its accesses dropped.
  void fault(MemoryFault f, bool load, std::optional<uint32_t> block_pc = std::nullopt);
  // After a run that ended on a bad access outside exact mode: names its
  // instruction and counts to it, if the block's notes tell which it is;
  // false if the count is not brought back to it.
  bool place_fault(MemoryFault& f);
  // The JIT's view of every mapped page: closed while the rest of a faulting
  // block runs (so that its accesses reach the callbacks, which drop them),
  // then open again.
  void close_pages();
  void reopen_pages();
  // The JIT's view of a page: what it may do there without the callbacks
  // (PROT_ flags; the page table takes a page for both reads and writes or not at all).
  void set_page(uint64_t page, int protection);

  // Data accesses the JIT did not make itself (see the top).
  uint64_t load(uint32_t addr, unsigned size);
  // Tells the observer of the unaligned word load being made, when its
  // instruction is known: the one stepped, or the one the block's notes name
  // (not in exact mode, which keeps none).
  void unaligned_load_seen();
  void store_callback(uint32_t addr, unsigned size, uint64_t value);

  // UserCallbacks.
  std::optional<uint32_t> MemoryReadCode(uint32_t vaddr) override;
  uint8_t MemoryRead8(uint32_t a) override { return static_cast<uint8_t>(load(a, 1)); }
  uint16_t MemoryRead16(uint32_t a) override { return static_cast<uint16_t>(load(a, 2)); }
  uint32_t MemoryRead32(uint32_t a) override { return static_cast<uint32_t>(load(a, 4)); }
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
  // Each instruction translated is fetched first (a BL pair twice), then
  // announced here.
  // Block events (jit_block_events.h), the notes that tell unaligned word
  // reads apart (jit_unaligned.h) and the dead-flag hints (thumb_flags.h) are
  // emitted here.
  void PreCodeTranslationHook(bool is_thumb, uint32_t pc, A32::IREmitter& ir) override {
    suffix_due_.reset();
    if (dorn::emu::jit_ir::starts_block(ir, pc)) {
      fold_.reset();
    } else {
      fold_.after(ir);
    }
    if (!is_thumb && condition_folded(pc, load_be32(host_view_ + pc))) {
      fold_.before(ir, load_be32(host_view_ + pc));
    }
    if (!stepping_) events_.translating(is_thumb, pc, ir);
    note_block(is_thumb, pc, ir);
    note_access(is_thumb, pc, ir);
    if (words_in_ir_) {
      emit_words(is_thumb, pc, ir);
    } else if (exact_ || stepping_) {
      note_loads(is_thumb, pc, ir);  // elsewhere the fault notes tell LDR from LDM
    }
    if (is_thumb) hint_dead_flags(pc, ir);
    if (checked_ && stepping_ && dorn::emu::jit_ir::starts_block(ir, pc) &&
        step_checks_itself(is_thumb, pc)) {
      dorn::emu::jit_ir::call_host(ir, &check_in_step, reinterpret_cast<uint64_t>(jit_code_.get()),
                                   0, 0);
    }
  }
  // A step's translated code sets the alignment check itself: the JIT's
  // entry code for a step calls back nothing that could set it, and the
  // JIT's step reads its state unaligned before that. Not where the first
  // instruction is conditional (see jit_ir.h's call_host): the core sets it
  // before such a step.
  bool step_checks_itself(bool is_thumb, uint32_t pc) const {
    return is_thumb || (load_be32(host_view_ + pc) & kArmCondition) == 0xE0000000 ||
           unconditional_ == pc;
  }
  static void check_in_step(uint64_t code, uint64_t, uint64_t) {
    // The translated code hands back the pointer given to call_host.
    check_alignment(*reinterpret_cast<const JitCode*>(code));  // NOLINT(performance-no-int-to-ptr)
  }
  void check_before_step() {
    const uint32_t pc = jit_->Regs()[15];
    if (checked_ && mapped(pc, 4, kExec) && !step_checks_itself(thumb(), pc)) {
      check_alignment(*jit_code_);
    }
  }
  // The transfer the gate replaced with a no-op (jit_word_access.h), or
  // the guard before a Thumb POP with pc.
  void emit_words(bool is_thumb, uint32_t pc, A32::IREmitter& ir);
  // A Thumb POP with pc whose stack pointer was unaligned reached the trap
  // page: the core makes it (see emit_pop_guard).
  void finish_guarded_pop();
  TransferNotes transfer_notes() const {
    return {load_be32(host_view_ + kNotePage.base), host_view_[kNotePage.base + 4]};
  }
  void note_loads(bool is_thumb, uint32_t pc, A32::IREmitter& ir);
  // Whether the unaligned word read being made rotates (an LDR, not an LDM):
  // from the fault notes' number in a run, from note_loads' in a step or
  // the exact mode, which leave no fault notes.
  bool noted_rotates() const {
    return exact_ || stepping_ ? noted_load_rotates(jit_->Fpscr()) : site_rotates(jit_->Cpsr());
  }
  // Numbers the instructions of the block that access memory (jit_fault_site.h).
  void note_access(bool is_thumb, uint32_t pc, A32::IREmitter& ir);
  // A diverted conditional word load whose condition passed, run by the JIT
  // as its unconditional form.
  Diverted run_unconditional(uint32_t at);
  // Clears the flags before a Thumb instruction where C and V are dead
  // (thumb_flags.h), so the JIT need not keep the last writer's.
  void hint_dead_flags(uint32_t pc, A32::IREmitter& ir);
  // A BL/BLX pair reaches the JIT as one instruction and counts as its two.
  uint64_t GetTicksForCode(bool is_thumb, uint32_t, uint32_t insn) override {
    const uint64_t ticks =
        is_thumb && thumb_v5te_pair(static_cast<uint16_t>(insn >> 16), static_cast<uint16_t>(insn))
            ? 2
            : 1;
    if (!stepping_) {
      events_.counted(ticks);
      if (!exact_) sites_.counted(ticks);
    }
    return ticks;
  }
  void AddTicks(uint64_t ticks) override {
    if (checked_) stop_checking_alignment();
    if (stepping_) step_ticks_ += ticks;
    if (!stepping_) instructions_ += ticks;
    remaining_ -= std::min(remaining_, ticks);
  }
  uint64_t GetTicksRemaining() override {
    if (checked_) check_alignment(*jit_code_);
    return remaining_;
  }

  // SubwordStoreCpu (its reg and set_reg are Core's).
  bool load8(uint32_t addr, uint8_t& value) override;
  bool store(uint32_t addr, unsigned size, uint32_t value) override;
  // SwapCpu (SWP runs here, by the unaligned rule).
  bool load_word(uint32_t aligned_addr, uint32_t& value) override;
  bool store_word(uint32_t aligned_addr, uint32_t value) override;
  // TransferCpu (the loads into r15 the core makes).
  bool read_word(uint32_t at, uint32_t as_made, uint32_t& value) override;
  void load_pc(uint32_t value) override;

  CoreHost& host_;
  CoreOptions options_;
  // fastmem, with the transfers made in IR.
  bool words_in_ir_;
  // fastmem, the host checking alignment while the JIT runs
  // (host_alignment_check.h), so every unaligned access comes to the callbacks.
  bool checked_;
  std::unique_ptr<JitCode> jit_code_;  // the JIT's code, for the alignment traps
  // Where a guarded POP's words go when the stack pointer is unaligned, and
  // where its pc then leads (both in the unmapped return page).
  static constexpr uint32_t kPopTrap = kReturnAddress + 0x800;
  static constexpr uint32_t kPopLanding = kReturnAddress + 0x400;
  static constexpr unsigned kPopSpNote = 27;  // S27: the guarded POP's stack pointer (S26 its pc)
  bool flip_ = false;                         // single transfers flipped (jit_word_access.h)
  bool pop_trapped_ = false;
  uint32_t pop_pc_ = 0;
  bool exact_ = false;  // the JIT halts right after the access that asks it to
  std::unique_ptr<A32::Jit> jit_;
  int fd_ = -1;
  uint8_t* host_view_ = nullptr;
  uint8_t* jit_view_ = nullptr;  // fastmem's mapping, with fast_memory
  ReadOnlyView read_only_;       // the page table's read-only pages
  bool read_only_open_ = false;
  // A store to a read-only page, caught by read_only_. The translated code
  // leaves no pc there: the block's start comes from the note at it (see
  // note_block).
  static void store_caught(void* self, uint32_t addr) {
    auto* core = static_cast<DynarmicCore*>(self);
    core->fault({FaultKind::kReadOnlyWrite, addr, 4, std::nullopt}, false,
                core->jit_->ExtRegs()[kBlockNote]);
  }
  // S31 (never the guest's) holds the running block's start, written at
  // the start of every block that can take it (a conditional ARM block
  // writes it after its conditional part, see jit_fault_site.h).
  static constexpr unsigned kBlockNote = FaultSites::kBlockNote;
  // S30 adds up the instructions of the blocks run (jit_fault_site.h).
  static constexpr unsigned kTickNote = FaultSites::kTickNote;
  uint32_t fault_notes_ = 0;  // S30 at the fault
  // The count and S30 when the current run began: every instruction the
  // run counted is in the notes where both grew alike.
  uint64_t run_counted_ = 0;
  uint32_t run_notes_ = 0;
  void note_block(bool is_thumb, uint32_t pc, A32::IREmitter& ir);
  // After a run: the read-only pages a caught store replaced are put back.
  void restore_read_only();
  // Maps every read-only page into the read-only view; false if one fails.
  bool map_read_only();
  // The translated transfers' notes (jit_word_access.h), in the JIT's view.
  bool map_note_page();
  // A page the guest may only read, and the JIT then from read_only_.
  bool read_only_page(uint64_t page) const;
  std::unique_ptr<PageTable> page_table_ = std::make_unique<PageTable>();
  std::vector<bool> readable_ =
      std::vector<bool>(kSpace / kPage);  // mapped pages the guest may read
  std::vector<Mapping> mappings_;
  std::vector<AddressRange> guarded_;
  // Words fetched for translation from writable pages: the code a guest store can change.
  std::unordered_set<uint32_t> writable_code_;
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
  uint64_t step_ticks_ = 0;                // what the JIT counted in the step running
  mutable bool scanning_ = false;          // drops_dead_load reading the code after a load
  mutable DeadLoads dead_loads_;           // what drops_dead_load worked out so far
  std::optional<uint32_t> passing_;        // a breakpoint address run over once
  std::optional<uint32_t> unconditional_;  // a diverted load run as its AL form
  WordLoadNotes notes_;
  // The suffix of the BL pair being translated, fetched next.
  std::optional<uint32_t> suffix_due_;
  Trap trap_;
  std::optional<MemoryFault> fault_;  // a bad access seen by a callback
  uint32_t fault_cpsr_ = 0;           // the JIT's CPSR then (its GE flags: the note)
  bool fault_load_ = false;
  bool dropping_ = false;  // the rest of a faulting block runs: its accesses are dropped
  FaultSites sites_;
  // The block a store over code halted in the middle of (exact mode), and
  // the translated words the JIT's stores overwrote, as they were: the JIT
  // makes the store again, which must be the instruction it ran, also when
  // that was among the words it overwrote.
  std::optional<uint32_t> code_halt_block_;
  std::vector<std::pair<uint32_t, uint32_t>> code_overwritten_;
  bool fault_stop_ = false;  // the emulator ended the run on a fault
  JitBlockEvents events_;
  ConditionFold fold_;       // a folded condition waiting for the next instruction
  bool quiet_step_ = false;  // the step runs a diverted instruction already reported
  // A step whose block event follows it, and an unaligned word load it made.
  bool step_event_due_ = false;
  bool unaligned_in_step_ = false;
};

DynarmicCore::~DynarmicCore() {
  jit_.reset();
  jit_code_.reset();
  if (host_view_) munmap(host_view_, kSpace);
  if (jit_view_) munmap(jit_view_, kSpace);
  if (fd_ >= 0) close(fd_);
}

Result<void> DynarmicCore::open(const MemoryLayout& layout) {
  auto failed = [](const char* what) {
    return fail(kExitCpuFault, fmt::format("{}: {}", what, std::strerror(errno)));
  };
  fd_ = memfd_create("tarnsim-guest", MFD_CLOEXEC);
  if (fd_ < 0 || ftruncate(fd_, static_cast<off_t>(kSpace)) != 0) {
    return failed("cannot create the guest memory");
  }
  void* host = mmap(nullptr, kSpace, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_NORESERVE, fd_, 0);
  if (host == MAP_FAILED) return failed("cannot reserve the guest address space");
  host_view_ = static_cast<uint8_t*>(host);
  mappings_ = layout.mappings;
  guarded_ = layout.guarded;
  // The JIT notices a halt only when it leaves its linked blocks, unless it
  // checks after every access: exact faults need that, and so does code on
  // writable pages, so that the instruction after a store over code is
  // fetched anew. Checking makes the JIT about 2.7 times slower.
  exact_ = options_.exact_faults ||
           std::any_of(mappings_.begin(), mappings_.end(), [](const Mapping& m) {
             return (m.permissions & (kWrite | kExec)) == (kWrite | kExec);
           });
  // Exact mode's unlinked blocks come back to the JIT's dispatcher, which
  // reads the JIT's state unaligned, after every block: it keeps the page
  // table (see host_alignment_check.h).
  checked_ = checked_ && !exact_;
  if (options_.fast_memory || words_in_ir_ || checked_) {
    void* arena =
        mmap(nullptr, kSpace, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (arena == MAP_FAILED) return failed("cannot reserve the guest address space");
    jit_view_ = static_cast<uint8_t*>(arena);
  }

  // The JIT's view: writable pages stay out of it where a guarded section
  // lies or code may run, so that stores to them reach the callbacks (which
  // drop the translations of code a store overwrites).
  for (const Mapping& m : mappings_) {
    for (uint64_t p = m.range.base; p < m.range.end(); p += kPage) {
      if (jit_view_ && mmap(jit_view_ + p, kPage, PROT_NONE, MAP_SHARED | MAP_FIXED, fd_,
                            static_cast<off_t>(p)) == MAP_FAILED) {
        return failed("cannot map the guest memory");
      }
      set_page(p, page_protection(p));
      readable_[p / kPage] = (m.permissions & kRead) && !kBusPage.overlaps(p, kPage);
    }
  }
  for (const Segment& seg : layout.image->segments) {
    std::copy(seg.data.begin(), seg.data.end(), host_view_ + seg.vaddr);
  }
  if (words_in_ir_ && !map_note_page()) return failed("cannot map the guest memory");
  if (words_in_ir_) {
    std::vector<AddressRange> reachable{kNotePage};
    for (const Mapping& m : mappings_) reachable.push_back(m.range);
    flip_ = flip_fits(reachable);
  }

  A32::UserConfig config;
  config.callbacks = this;
  config.arch_version = A32::ArchVersion::v5TE;
  if (jit_view_) {
    config.fastmem_pointer = jit_view_;
    config.recompile_on_fastmem_failure = true;
  } else {
    config.page_table = page_table_.get();
    config.absolute_offset_page_table = true;  // an entry is the base of the host's mapping
    config.detect_misaligned_access_via_page_table = 16 | 32 | 64;
  }
  config.define_unpredictable_behaviour = true;
  config.check_halt_on_memory_access = exact_;
  if (exact_) {
    // Every block then starts from the dispatcher, which writes its pc: a
    // callback knows the block it is in, and so the instructions of it that
    // ran before a halt in its middle (the JIT counts only whole blocks).
    using Dynarmic::OptimizationFlag;
    config.optimizations &= ~OptimizationFlag::BlockLinking;
  }
  config.code_cache_size = 64u << 20;
  events_.set_deferred(exact_);
  if (checked_) jit_code_ = std::make_unique<JitCode>();
  jit_ = std::make_unique<A32::Jit>(config);
  if (checked_ && !jit_code_->find_new_mappings()) {
    return fail(kExitCpuFault, "cannot find the JIT's code for its alignment traps");
  }
  // After the JIT, whose signal handler it must come before. Not in exact
  // mode, which must stop right at the store: the JIT checks for that only
  // after the accesses it makes through the callbacks.
  if (!jit_view_ && !exact_ && read_only_.open(fd_, &store_caught, this)) {
    read_only_open_ = true;
    for (const Mapping& m : mappings_) {
      for (uint64_t p = m.range.base; p < m.range.end(); p += kPage) {
        if (read_only_page(p) && !read_only_.map(static_cast<uint32_t>(p))) {
          return failed("cannot map the guest memory");
        }
        set_page(p, page_protection(p));
      }
    }
  }
  jit_->SetCpsr(kThreadResetCpsr | kEndianBit);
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
      dead_loads_.clear();
      break;
    }
  }
  return true;
}

// The decode gate.

// ARM words: besides later architectures' encodings, the operand choices
// ARMv5TE leaves UNPREDICTABLE (armv5te_unpredictable.h: undefined, where
// the JIT would raise an exception of its own), breakpoints, sub-word
// stores, SWP (whose unaligned form rotates its load) and conditional word
// loads (jit_unaligned.h), the gate diverts what User mode must see
// differently from the JIT's own view: coprocessor access and the forms User mode leaves
// UNPREDICTABLE become undefined, MRS CPSR runs outside (to hide E), MSR
// CPSR keeps only its flags field, and the unprivileged transfers (which the
// JIT refuses) are the plain ones they equal in User mode.
// While blocks are observed, every conditional instruction is diverted too
// (jit_block_events.h) and runs in a step of its own, where it passes.
bool DynarmicCore::arm_gated(uint32_t insn) {
  return !arm_v5te_defined(insn) || arm_unpredictable(insn) || arm_is_subword_store(insn) ||
         arm_is_coprocessor(insn) || arm_user_mode_unpredictable(insn) || arm_is_mrs_cpsr(insn) ||
         arm_is_swp(insn);
}

bool DynarmicCore::arm_diverted(uint32_t addr, uint32_t insn) const {
  return breakpoint_at(addr) || arm_gated(insn);
}

uint32_t DynarmicCore::gate_arm(uint32_t addr, uint32_t insn) const {
  if (unconditional_ == addr || condition_folded(addr, insn)) {
    insn = (insn & ~kArmCondition) | 0xE0000000;  // its condition has passed, or is folded in
  } else if (breakpoint_at(addr) || arm_is_conditional_access(insn) ||
             (words_in_ir_ && arm_transfer_diverted(insn)) ||
             (events_.observing() && !stepping_ && arm_conditional(insn))) {
    return kArmUndefined;
  }
  if (arm_gated(insn)) return kArmUndefined;
  if (arm_is_msr_cpsr(insn)) return arm_user_mode_msr(insn);
  insn = arm_user_mode_transfer(insn);
  if (drops_dead_load(addr, insn, false)) return kArmUndefined;
  if (words_in_ir_) {
    if (auto t = arm_transfer(insn)) return t->loads_pc() ? kArmUndefined : arm_nop_for(*t);
  }
  return insn;
}

bool DynarmicCore::arm_transfer_diverted(uint32_t insn) const {
  auto t = arm_transfer(arm_user_mode_transfer(insn));
  return t && (arm_conditional(insn) || t->loads_pc());
}

// A Thumb halfword as the first (or only) halfword of an instruction. A BL
// prefix passes with its suffix as one instruction, unless the halves must
// run apart: a step, a breakpoint on the suffix, no suffix behind it. A
// suffix met here has no prefix before it. Halves that run apart are
// undefined to the JIT and run by the core.
uint16_t DynarmicCore::gate_thumb(uint32_t addr, uint16_t insn) const {
  if (breakpoint_at(addr) || thumb_is_subword_store(insn) || thumb_is_bl_suffix(insn)) {
    return kThumbUndefined;
  }
  if (thumb_is_bl_prefix(insn)) {
    bool pair = !stepping_ && !breakpoint_at(addr + 2) && mapped(uint64_t{addr} + 2, 2, kExec) &&
                thumb_is_bl_suffix(halfword(addr + 2));
    return pair ? insn : kThumbUndefined;
  }
  if (!thumb_v5te_defined(insn) || thumb_unpredictable(insn)) return kThumbUndefined;
  return drops_dead_load(addr, insn, true) ? kThumbUndefined : insn;
}

// A load the JIT would drop (dead_load.h) is diverted, to run in a step of
// its own. Steps and the exact mode keep every load, and so does a load
// that also writes the pc (POP {..., pc}, LDM with pc): its block ends with
// it, so its writes are the block's last.
bool DynarmicCore::drops_dead_load(uint32_t addr, uint32_t insn, bool is_thumb) const {
  if (stepping_ || exact_ || scanning_) return false;
  if ((is_thumb ? thumb_loaded_registers(static_cast<uint16_t>(insn))
                : arm_loaded_registers(insn)) == 0) {
    return false;
  }
  if (is_thumb ? thumb_writes_pc(static_cast<uint16_t>(insn)) : arm_writes_pc(insn)) return false;
  scanning_ = true;  // the code after it, as the gate hands it over, without this check
  const bool dead =
      dead_loads_.dead(addr, insn, is_thumb, [&](uint32_t a) -> std::optional<uint32_t> {
        if (!mapped(a, is_thumb ? 2 : 4, kExec)) return std::nullopt;
        if (is_thumb) return gate_thumb(a, halfword(a));
        return arm_run(a);  // a transfer made in IR as itself
      });
  scanning_ = false;
  return dead;
}

std::optional<Transfer> DynarmicCore::thumb_in_ir(uint32_t addr, uint16_t insn) const {
  if (!words_in_ir_ || gate_thumb(addr, insn) != insn) return std::nullopt;
  auto t = thumb_transfer(insn);
  if (t && t->loads_pc()) return std::nullopt;
  return t;
}

uint16_t DynarmicCore::hand_thumb(uint32_t addr, uint16_t insn) const {
  const uint16_t gated = gate_thumb(addr, insn);
  if (auto t = thumb_in_ir(addr, insn)) return thumb_nop_for(*t);
  return gated;
}

// The JIT fetches the word holding an instruction's first halfword (the
// low half for an even word address), then, for a BL prefix, the word
// holding its suffix, before it announces the instruction. Either half of
// a first fetch may be where the instruction starts; the suffix of a pair
// passed is returned as it is only by the fetch right after.
uint32_t DynarmicCore::gate_thumb_word(uint32_t vaddr) {
  uint16_t low = halfword(vaddr), high = halfword(vaddr + 2);
  if (suffix_due_ && (*suffix_due_ == vaddr || *suffix_due_ == vaddr + 2)) {
    uint32_t due = *suffix_due_;
    suffix_due_.reset();
    if (due == vaddr) return low | static_cast<uint32_t>(hand_thumb(vaddr + 2, high)) << 16;
    return static_cast<uint32_t>(hand_thumb(vaddr, low)) | static_cast<uint32_t>(high) << 16;
  }
  uint16_t first = hand_thumb(vaddr, low), second = hand_thumb(vaddr + 2, high);
  if (thumb_is_bl_prefix(first)) {
    suffix_due_ = vaddr + 2;
  } else if (thumb_is_bl_prefix(second)) {
    suffix_due_ = vaddr + 4;
  } else {
    suffix_due_.reset();
  }
  // The JIT takes the halfword at vaddr from the low half, the next from the high half.
  return static_cast<uint32_t>(first) | static_cast<uint32_t>(second) << 16;
}

std::optional<uint32_t> DynarmicCore::MemoryReadCode(uint32_t vaddr) {
  const Mapping* m = mapping_at(vaddr);
  if (!m || !(m->permissions & kExec) || !mapped(vaddr, 4, kExec)) {
    suffix_due_.reset();
    return std::nullopt;
  }
  if (m->permissions & kWrite) writable_code_.insert(vaddr);
  return thumb() ? gate_thumb_word(vaddr) : gate_arm(vaddr, load_be32(host_view_ + vaddr));
}

void DynarmicCore::hint_dead_flags(uint32_t pc, A32::IREmitter& ir) {
  // Blocks a step or an exact run translates may end after any instruction.
  if (!options_.dead_flag_hints || stepping_ || exact_ || watches_) return;
  auto code = [this](uint32_t addr) -> std::optional<uint16_t> {
    if (!mapped(addr, 2, kExec)) return std::nullopt;
    return gate_thumb(addr, halfword(addr));
  };
  if (thumb_carry_overflow_dead(dorn::emu::jit_ir::block_start(ir), pc, code)) {
    dorn::emu::jit_ir::clear_flags(ir);
  }
}

void DynarmicCore::emit_words(bool is_thumb, uint32_t pc, A32::IREmitter& ir) {
  if (is_thumb) {
    const uint16_t insn = halfword(pc);
    if (auto t = thumb_in_ir(pc, insn)) {
      emit_transfer(ir, *t, pc, flip_);
    } else if (auto pop = thumb_transfer(insn);
               pop && pop->loads_pc() && gate_thumb(pc, insn) == insn) {
      emit_pop_guard(ir, pc, kPopTrap, kPopSpNote);
    }
    return;
  }
  const uint32_t insn = load_be32(host_view_ + pc);
  if (auto t = arm_transfer(arm_effective(pc, insn));
      t && !t->loads_pc() && gate_arm(pc, insn) == arm_nop_for(*t)) {
    emit_transfer(ir, *t, pc, flip_);
  }
}

uint32_t DynarmicCore::arm_effective(uint32_t pc, uint32_t insn) const {
  const uint32_t runs = unconditional_ == pc ? (insn & ~kArmCondition) | 0xE0000000 : insn;
  return arm_user_mode_transfer(runs);
}

uint32_t DynarmicCore::arm_run(uint32_t pc) const {
  const uint32_t insn = load_be32(host_view_ + pc);
  const uint32_t gated = gate_arm(pc, insn);
  if (!words_in_ir_) return gated;
  const uint32_t real = arm_effective(pc, insn);
  auto t = arm_transfer(real);
  return t && gated == arm_nop_for(*t) ? real : gated;
}

void DynarmicCore::finish_guarded_pop() {
  pop_trapped_ = false;
  A32::Jit& jit = *jit_;
  const uint32_t at = pop_pc_;
  const uint32_t sp = jit.ExtRegs()[kPopSpNote];
  jit.Regs()[13] = sp;
  jit.Regs()[15] = at;
  trap_.pc = at;
  store_be32(host_view_ + kNotePage.base, 0);
  if (auto t = thumb_transfer(halfword(at))) execute_load(*t, at, sp, *this);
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

void DynarmicCore::code_written(uint32_t addr, unsigned size) {
  bool translated = false;
  for (uint64_t w = addr & ~3u; w < uint64_t{addr} + size; w += 4) {
    translated |= writable_code_.erase(static_cast<uint32_t>(w)) > 0;
  }
  // Inside a callback the JIT drops them once Run returns, at the end of
  // the running block.
  if (translated) {
    jit_->InvalidateCacheRange(addr & ~3u, ((addr & 3u) + size + 3) & ~3u);
    dead_loads_.clear();
    // A step ends after its one instruction anyway; halting it would run the
    // store again, over its own word again.
    if (jit_->IsExecuting() && !stepping_) {
      if (exact_) code_halt_block_ = jit_->Regs()[15];
      jit_->HaltExecution(exact_ ? HaltReason::MemoryAbort : kHaltCode);
    }
  }
}

void DynarmicCore::fault(MemoryFault f, bool load, std::optional<uint32_t> block_pc) {
  if (fault_ || fault_stop_) {
    return;  // the first bad access of a block is the one reported
  }
  // The JIT writes the pc at the start of a block it enters from its
  // dispatcher (every block in exact mode, and a step); linked blocks leave
  // the block note.
  const bool noted = !exact_ && !stepping_;
  f.block_pc = block_pc.value_or(noted ? jit_->ExtRegs()[kBlockNote] : jit_->Regs()[15]);
  fault_ = f;
  fault_cpsr_ = jit_->Cpsr();
  fault_notes_ = jit_->ExtRegs()[kTickNote];
  fault_load_ = load;
  // A window store may be let through (lenient mode): the run goes on.
  if (noted && f.kind != FaultKind::kWindowStore) close_pages();
  jit_->HaltExecution(exact_ ? HaltReason::MemoryAbort : kHaltTrap);
}

bool DynarmicCore::place_fault(MemoryFault& f) {
  const auto found = sites_.find(f.block_pc, fault_cpsr_, fault_load_);
  if (!found) return false;  // the block is named, and counted to where the JIT stopped
  // A fetch that failed where the JIT went on to counts one, as a trap.
  const bool fetch_failed = trap_.kind == Trap::kFetch;
  const uint32_t stop = fetch_failed ? trap_.pc : jit_->Regs()[15];
  const uint64_t counted = instructions_ - (fetch_failed ? 1 : 0);
  const bool stopped_thumb = thumb();
  f.pc = found->site.pc;
  jit_->Regs()[15] = found->site.pc;
  jit_->SetCpsr(found->thumb ? jit_->Cpsr() | kThumbBit : jit_->Cpsr() & ~kThumbBit);
  // The notes added since the fault, the faulting block's own addition
  // left out where it came after the access.
  // Conditional blocks the last noted block counted ahead, where the JIT
  // stopped at the first of them, did not run.
  const uint32_t notes = jit_->ExtRegs()[kTickNote] -
                         (stopped_thumb ? 0 : sites_.not_run(jit_->ExtRegs()[kBlockNote], stop));
  const uint32_t since = notes - fault_notes_ + (found->added ? found->adds : 0);
  const uint64_t from_block = uint64_t{since} + found->counted_before;
  if (static_cast<uint32_t>(counted - run_counted_) == notes - run_notes_ &&
      from_block <= counted - run_counted_) {
    // Every instruction of the run is in the notes: those from the
    // faulting block's start on are its part the block before counted and
    // what the notes added since.
    instructions_ = counted - from_block + found->site.before + 1;
    return true;
  }
  // Else the JIT ran a conditional block the notes missed, before the
  // fault or after it. The count is placed where no other noted block ran
  // after the faulting one and the JIT stopped inside it, at its end, or
  // where its last instruction branched to; otherwise it stays where the
  // JIT stopped.
  if (since != found->adds) return false;
  const uint32_t size = found->thumb ? 2 : 4;
  const uint32_t start = f.block_pc, end = start + found->length * size;
  uint64_t at_start = 0;
  if (stopped_thumb == found->thumb && stop > start && stop < end) {
    at_start = counted - (stop - start) / size;
  } else if ((stopped_thumb == found->thumb && stop == end) || found->branches) {
    // Run to its end (and on to where its last instruction branched). A
    // conditional ARM block (which has no note) may have run after it
    // unseen only where the block does not end in a branch: its stop is
    // then not the block's end.
    at_start = counted - found->length;
  } else {
    return false;
  }
  instructions_ = at_start + found->site.before + 1;
  return true;
}

void DynarmicCore::close_pages() {
  dropping_ = true;
  if (jit_view_) {
    for (const Mapping& m : mappings_) mprotect(jit_view_ + m.range.base, m.range.size, PROT_NONE);
  } else {
    page_table_->fill(nullptr);
  }
}

void DynarmicCore::reopen_pages() {
  dropping_ = false;
  for (const Mapping& m : mappings_) {
    for (uint64_t p = m.range.base; p < m.range.end(); p += kPage) set_page(p, page_protection(p));
  }
  set_watchpoints(watches_);  // closes the watched pages again
}

// The JIT hands over (and takes) values in host order, and swaps them for
// the guest's big-endian data itself. An unaligned access is made at the
// address rounded down to its size (to a word for LDRD and STRD).
uint64_t DynarmicCore::load(uint32_t addr, unsigned size) {
  const AlignmentUnchecked unchecked;
  if (dropping_) return 0;
  // Most reads here are aligned words from code pages (their constants).
  if (size == 4 && addr % 4 == 0 && readable_[addr / kPage] && !watches_) {
    uint32_t v;
    std::memcpy(&v, host_view_ + addr, 4);
    return v;
  }
  bool rotates = false;  // a flipped LDR
  if (words_in_ir_ && (size == 2 || size == 4)) {
    const TransferNotes notes = transfer_notes();
    if (addr % size) {
      rotates = flip_ && size == 4;
      if (flip_) addr = flipped_address(addr, size);
    } else if (size == 4 && notes.guard && kReturnPage.contains(addr)) {
      pop_trapped_ = true;  // every word of the POP, its pc leading to the landing
      pop_pc_ = jit_->ExtRegs()[kPopSpNote - 1];
      return swap32(kPopLanding | 1);  // the JIT swaps it back (CPSR.E)
    } else {
      addr = noted_address(addr, size, notes.address);
    }
  }
  const uint32_t at = aligned_address(addr, std::min(size, 4u));
  const AccessClass access = classify_jit(addr, at, size, false);
  if (access.bus_page()) events_.flush();  // the model's clock counts the block running
  if (access.target == AccessClass::kBus) {
    return swap32(host_.bus_read(addr));  // the JIT swaps it back (CPSR.E)
  }
  if (access.target == AccessClass::kFault) {
    fault({access.fault, addr, size, std::nullopt}, true);
    return 0;
  }
  watch_access(at, size, false);
  if (rotates || (!words_in_ir_ && size == 4 && at != addr && noted_rotates())) {
    if (events_.wants_instruction_events()) unaligned_load_seen();
    return swap32(rotated_word(load_be32(host_view_ + at), addr));
  }
  uint64_t v = 0;
  for (unsigned i = 0; i < size; ++i) v |= uint64_t{host_view_[at + i]} << (8 * i);
  return v;
}

void DynarmicCore::unaligned_load_seen() {
  if (step_event_due_) {
    unaligned_in_step_ = true;  // told after the step's own event
  } else if (stepping_) {
    events_.unaligned_load(jit_->Regs()[15]);
  } else if (!exact_) {
    if (auto found = sites_.find(jit_->ExtRegs()[kBlockNote], jit_->Cpsr(), true)) {
      events_.unaligned_load(found->site.pc);
    }
  }
}

void DynarmicCore::store_callback(uint32_t addr, unsigned size, uint64_t value) {
  const AlignmentUnchecked unchecked;
  if (dropping_) return;
  if (words_in_ir_ && (size == 2 || size == 4)) {
    if (addr % size) {
      if (flip_) addr = flipped_address(addr, size);
    } else {
      addr = noted_address(addr, size, transfer_notes().address);
    }
  }
  const uint32_t at = aligned_address(addr, std::min(size, 4u));
  const AccessClass access = classify_jit(addr, at, size, true);
  if (access.bus_page()) events_.flush();  // the model's clock counts the block running
  if (access.target == AccessClass::kBus) {
    host_.bus_write(addr, swap32(static_cast<uint32_t>(value)));
    return;
  }
  if (access.target == AccessClass::kFault) {
    fault({access.fault, addr, size, std::nullopt}, false);
    return;
  }
  watch_access(at, size, true);
  if (!writable_code_.empty()) {
    for (uint64_t w = at & ~3u; w < uint64_t{at} + size; w += 4) {
      if (writable_code_.count(static_cast<uint32_t>(w))) {
        code_overwritten_.emplace_back(w, load_be32(host_view_ + w));
      }
    }
  }
  for (unsigned i = 0; i < size; ++i) host_view_[at + i] = static_cast<uint8_t>(value >> (8 * i));
  if (!writable_code_.empty()) code_written(at, size);
}

// The diverted stores, run with exact registers and pc (trap_.pc).

bool DynarmicCore::load8(uint32_t addr, uint8_t& value) {
  const AccessClass access = classify(addr, addr, 1, false);
  if (access.target != AccessClass::kMemory) {  // a byte is never a bus access
    fault_stop_ = host_.memory_fault({access.fault, addr, 1, trap_.pc});
    return false;
  }
  watch_access(addr, 1, false);
  value = host_view_[addr];
  return true;
}

bool DynarmicCore::store(uint32_t addr, unsigned size, uint32_t value) {
  addr = aligned_address(addr, size);  // an odd halfword store reaches the halfword below
  const AccessClass access = classify(addr, addr, size, true);
  if (access.target != AccessClass::kMemory) {  // a byte or halfword is never a bus access
    fault_stop_ = host_.memory_fault({access.fault, addr, size, trap_.pc});
    if (fault_stop_) return false;  // a lenient window store goes ahead
  }
  watch_access(addr, size, true);
  host_view_[addr] = static_cast<uint8_t>(size == 1 ? value : value >> 8);
  if (size == 2) host_view_[addr + 1] = static_cast<uint8_t>(value);
  if (!writable_code_.empty()) code_written(addr, size);
  return true;
}

bool DynarmicCore::load_word(uint32_t addr, uint32_t& value) {
  const AccessClass access = classify(addr, addr, 4, false);
  if (access.target == AccessClass::kBus) {
    value = host_.bus_read(addr);
    return true;
  }
  if (access.target == AccessClass::kFault) {
    fault_stop_ = host_.memory_fault({access.fault, addr, 4, trap_.pc});
    return false;
  }
  value = load_be32(host_view_ + addr);
  return true;
}

bool DynarmicCore::store_word(uint32_t addr, uint32_t value) {
  const AccessClass access = classify(addr, addr, 4, true);
  if (access.target == AccessClass::kBus) {
    host_.bus_write(addr, value);
    return true;
  }
  if (access.target == AccessClass::kFault) {
    fault_stop_ = host_.memory_fault({access.fault, addr, 4, trap_.pc});
    return false;
  }
  store_be32(host_view_ + addr, value);
  if (!writable_code_.empty()) code_written(addr, 4);
  return true;
}

bool DynarmicCore::read_word(uint32_t at, uint32_t as_made, uint32_t& value) {
  const AccessClass access = classify(as_made, at, 4, false);
  if (access.target == AccessClass::kBus) {
    value = host_.bus_read(as_made);
    return true;
  }
  if (access.target == AccessClass::kFault) {
    fault_stop_ = host_.memory_fault({access.fault, as_made, 4, trap_.pc});
    return false;
  }
  watch_access(at, 4, false);
  value = load_be32(host_view_ + at);
  return true;
}

void DynarmicCore::load_pc(uint32_t value) {
  const bool to_thumb = value & 1;
  jit_->Regs()[15] = value & (to_thumb ? ~1u : ~3u);
  jit_->SetCpsr(to_thumb ? jit_->Cpsr() | kThumbBit : jit_->Cpsr() & ~kThumbBit);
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

// The guest memory is a shared mapping of a memfd (two views of it): a
// forked process would share it. This copies its written extents into a new
// memfd and maps both views onto that one, at the same addresses, with the
// JIT's page protections (watchpoints' closed pages included).
Result<void> DynarmicCore::own_memory() {
  const auto failed = [](const char* what) {
    return fail(kExitCpuFault, fmt::format("{}: {}", what, std::strerror(errno)));
  };
  const int fd = memfd_create("tarnsim-guest", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(kSpace)) != 0) {
    if (fd >= 0) close(fd);
    return failed("cannot create the guest memory");
  }
  for (off_t at = lseek(fd_, 0, SEEK_DATA); at >= 0; at = lseek(fd_, at, SEEK_DATA)) {
    const off_t end = lseek(fd_, at, SEEK_HOLE);
    if (end <= at) break;
    if (pwrite(fd, host_view_ + at, static_cast<size_t>(end - at), at) != end - at) {
      close(fd);
      return failed("cannot copy the guest memory");
    }
    at = end;
  }
  if (mmap(host_view_, kSpace, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED | MAP_NORESERVE, fd,
           0) == MAP_FAILED) {
    close(fd);
    return failed("cannot map the guest memory");
  }
  close(fd_);
  fd_ = fd;
  // The views the JIT reads through: the fast-memory view, or the page
  // table's read-only view (the page table itself points into host_view_).
  if (jit_view_) {
    for (const Mapping& m : mappings_) {
      for (uint64_t p = m.range.base; p < m.range.end(); p += kPage) {
        if (mmap(jit_view_ + p, kPage, page_protection(p), MAP_SHARED | MAP_FIXED, fd_,
                 static_cast<off_t>(p)) == MAP_FAILED) {
          return failed("cannot map the guest memory");
        }
      }
    }
  }
  if (words_in_ir_ && !map_note_page()) return failed("cannot map the guest memory");
  if (read_only_open_) {
    read_only_.use_file(fd_);
    if (!map_read_only()) return failed("cannot map the guest memory");
  }
  set_watchpoints(watches_);  // closes the watched pages again
  return {};
}

// Watchpoints.

int DynarmicCore::page_protection(uint64_t page) const {
  const Mapping* m = mapping_at(page);
  bool writable = m && (m->permissions & kWrite) && !(m->permissions & kExec);
  for (const AddressRange& g : guarded_) writable &= !g.overlaps(page, kPage);
  return PROT_READ | (writable ? PROT_WRITE : 0);
}

void DynarmicCore::set_page(uint64_t page, int protection) {
  if (jit_view_) {
    mprotect(jit_view_ + page, kPage, protection);
  } else if (protection & PROT_WRITE) {
    (*page_table_)[page / kPage] = host_view_;
  } else {
    bool fast_reads = (protection & PROT_READ) && read_only_open_ && read_only_page(page);
    (*page_table_)[page / kPage] = fast_reads ? read_only_.base() : nullptr;
  }
}

bool DynarmicCore::map_note_page() {
  return mmap(jit_view_ + kNotePage.base, kNotePage.size, PROT_READ | PROT_WRITE,
              MAP_SHARED | MAP_FIXED, fd_, kNotePage.base) != MAP_FAILED;
}

bool DynarmicCore::read_only_page(uint64_t page) const {
  const Mapping* m = mapping_at(page);
  return m && (m->permissions & kRead) && !(m->permissions & kWrite) &&
         mapped(page, kPage, kRead) && !kBusPage.overlaps(page, kPage);
}

void DynarmicCore::restore_read_only() {
  if (read_only_open_ && !read_only_.restore()) map_read_only();
}

bool DynarmicCore::map_read_only() {
  for (const Mapping& m : mappings_) {
    for (uint64_t p = m.range.base; p < m.range.end(); p += kPage) {
      if (read_only_page(p) && !read_only_.map(static_cast<uint32_t>(p))) return false;
    }
  }
  return true;
}

void DynarmicCore::set_watchpoints(const WatchSet* set) {
  for (uint64_t p : closed_pages_) set_page(p, page_protection(p));
  closed_pages_.clear();
  watches_ = set && !set->empty() ? set : nullptr;
  if (!watches_) return;
  for (const Mapping& m : mappings_) {
    for (uint64_t p = m.range.base; p < m.range.end(); p += kPage) {
      if (!watches_->touches(p, kPage)) continue;
      // A page watched for writes only keeps its fast reads with fastmem.
      set_page(p, watches_->touches(p, kPage, true) || !jit_view_ ? PROT_NONE : PROT_READ);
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
  struct FlushEvents {
    JitBlockEvents& events;
    ~FlushEvents() { events.flush(); }
  } flush_at_return{events_};
  uint32_t start = jit_->Regs()[15];
  trap_ = {};
  fault_.reset();
  fault_stop_ = false;
  code_halt_block_.reset();
  code_overwritten_.clear();
  HaltReason hr;
  if (step) {
    // A step runs the real instruction at a breakpoint: its translations
    // before and after are dropped so the breakpoint holds elsewhere.
    bool over = breakpoints_.count(start) != 0;
    if (over) {
      passing_ = start;
      jit_->InvalidateCacheRange(start, 4);
    }
    const bool thumb_step = thumb();
    // A conditional instruction the gate hands the JIT in a step: the
    // observer learns here whether it failed.
    const bool fails = events_.wants_instruction_events() && !thumb_step &&
                       mapped(start, 4, kExec) &&
                       !arm_condition_passed(load_be32(host_view_ + start), jit_->Cpsr());
    step_event_due_ = !quiet_step_;
    stepping_ = true;
    step_ticks_ = 0;
    check_before_step();
    hr = jit_->Step();
    if (checked_) stop_checking_alignment();
    stepping_ = false;
    step_event_due_ = false;
    if (over) {
      passing_.reset();
      jit_->InvalidateCacheRange(start, 4);
    }
    // A halt asked for from another thread before the step began (gdb's
    // interrupt during a replay) makes the JIT return without running the
    // instruction: nothing ran, so nothing is counted, and the run ends as
    // halted below.
    const bool ran = !(Dynarmic::Has(hr, kHaltRequest) && step_ticks_ == 0 &&
                       trap_.kind == Trap::kNone && !fault_ && jit_->Regs()[15] == start);
    // The instruction stepped, unless its fetch failed or a watchpoint puts it back.
    if (ran && !quiet_step_ && !watch_hit_ && mapped(start, thumb_step ? 2 : 4, kExec)) {
      events_.report(start, 1, thumb_step);
      if (fails) events_.condition_failed(start);
      if (unaligned_in_step_) events_.unaligned_load(start);
    }
    unaligned_in_step_ = false;
    if (ran) {
      ++instructions_;
      remaining_ -= std::min<uint64_t>(remaining_, 1);
    }
  } else {
    run_counted_ = instructions_;
    run_notes_ = jit_->ExtRegs()[kTickNote];
    hr = jit_->Run();
    if (checked_) stop_checking_alignment();
  }
  jit_->ClearHalt(kHaltTrap | kHaltCode | HaltReason::MemoryAbort | kHaltRequest);
  restore_read_only();
  if (dropping_) reopen_pages();
  uint32_t pc = jit_->Regs()[15];

  if (code_halt_block_ && !fault_) {
    // The store runs again, and counts then.
    events_.cut(*code_halt_block_, count_partial_block(*code_halt_block_, pc));
  }
  if (fault_) {
    // In exact mode the JIT stops at the faulting instruction, in the middle
    // of its block; otherwise it runs on to where it notices the halt.
    MemoryFault f = *fault_;
    if (exact_) f.pc = pc;
    if (exact_ && !step) count_partial_block(f.block_pc, pc);
    if (!exact_ && step) f.pc = start;
    f.registers_before = exact_;
    const uint64_t counted = instructions_;
    const uint32_t cpsr = jit_->Cpsr();
    if (!exact_ && !step) f.counted = place_fault(f);
    if (!host_.memory_fault(f)) {
      // A lenient window store: reported, and the run goes on after the block.
      instructions_ = counted;
      jit_->SetCpsr(cpsr);
      jit_->Regs()[15] = pc;
      *again = true;
      return {CoreStop::kBudget, pc, {}};
    }
    if (exact_ && !step) ++instructions_;  // the faulting instruction
    return {CoreStop::kFault, f.pc.value_or(f.block_pc), {}};
  }
  switch (trap_.kind) {
    case Trap::kUndefined: {
      uint32_t at = trap_.pc;
      jit_->Regs()[15] = at;  // the JIT has moved past it
      if (breakpoints_.count(at) && !step) {
        --instructions_;  // not executed
        events_.not_run(at);
        return {CoreStop::kBreakpoint, at, {}};
      }
      switch (run_diverted(at)) {
        case Diverted::kRan:
          *again = true;
          return {CoreStop::kBudget, jit_->Regs()[15], {}};
        case Diverted::kFaulted:
          return {CoreStop::kFault, at, {}};
        case Diverted::kStep: {
          // The undefined word's count and block event stand for the step's.
          --instructions_;
          ++remaining_;
          quiet_step_ = true;
          CoreStop s = execute(true, again);
          quiet_step_ = false;
          if (s.kind == CoreStop::kFault) jit_->Regs()[15] = s.pc;  // at the faulting one
          *again = s.kind == CoreStop::kBudget && remaining_ > 0;
          return s;
        }
        case Diverted::kUndefined:
          break;
      }
      return {CoreStop::kUndefined, at, {}};
    }
    case Trap::kSvc:
      return {CoreStop::kSvc, pc, {}};
    case Trap::kFetch: {
      jit_->Regs()[15] = trap_.pc;
      --instructions_;  // nothing was fetched
      if (pop_trapped_ && trap_.pc == kPopLanding) {
        finish_guarded_pop();
        if (fault_stop_) return {CoreStop::kFault, jit_->Regs()[15], {}};
        *again = !step && remaining_ > 0;
        return {CoreStop::kBudget, jit_->Regs()[15], {}};
      }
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
  if (code_halt_block_ && !step) {
    // The store over code runs again in a step of its own: a block starting
    // at it would hold the words it overwrites after it, and halt on them
    // again, for ever. If it overwrote its own word, that goes back as it
    // was for the step, which stores the new one again.
    for (const auto& [w, old] : code_overwritten_) {
      if (w == (pc & ~3u)) store_be32(host_view_ + w, old);
    }
    CoreStop s = execute(true, again);
    *again = s.kind == CoreStop::kBudget && remaining_ > 0;
    return s;
  }
  *again = !step && remaining_ > 0;
  return {CoreStop::kBudget, pc, {}};
}

uint32_t DynarmicCore::count_partial_block(uint32_t block_pc, uint32_t pc) {
  // A block is straight-line code of one state; a BL pair's two halfwords
  // count two.
  uint32_t bytes = pc - block_pc;
  uint32_t n = pc >= block_pc && bytes < 0x10000 ? bytes / (thumb() ? 2 : 4) : 0;
  instructions_ += n;
  return n;
}

DynarmicCore::Diverted DynarmicCore::run_diverted(uint32_t at) {
  A32::Jit& jit = *jit_;
  if (thumb()) {
    uint16_t insn = halfword(at);
    if (thumb_is_subword_store(insn)) {
      if (!execute_thumb_subword_store(insn, at, *this)) return Diverted::kFaulted;
      jit.Regs()[15] = at + 2;
      return Diverted::kRan;
    }
    if (thumb_is_bl_prefix(insn) || thumb_is_bl_suffix(insn)) {
      BlHalfResult r = execute_thumb_bl_half(insn, at, jit.Regs()[14]);
      jit.Regs()[14] = r.lr;
      jit.Regs()[15] = r.pc;
      if (!r.thumb) jit.SetCpsr(jit.Cpsr() & ~kThumbBit);
      return Diverted::kRan;
    }
    if (drops_dead_load(at, insn, true)) return Diverted::kStep;
    return Diverted::kUndefined;
  }
  uint32_t insn = load_be32(host_view_ + at);
  uint32_t cpsr = jit.Cpsr();
  if (!arm_condition_passed(insn, cpsr)) {
    jit.Regs()[15] = at + 4;  // an undefined instruction whose condition fails does nothing
    events_.condition_failed(at);
    return Diverted::kRan;
  }
  if (!arm_v5te_defined(insn) || arm_unpredictable(insn)) return Diverted::kUndefined;
  if (arm_is_subword_store(insn)) {
    if (!execute_arm_subword_store(insn, at, cpsr, *this)) return Diverted::kFaulted;
  } else if (arm_is_swp(insn)) {
    if (!execute_arm_swp(insn, *this)) return Diverted::kFaulted;
  } else if (words_in_ir_ && arm_transfer_diverted(insn)) {
    const Transfer t = *arm_transfer(arm_user_mode_transfer(insn));
    if (!t.loads_pc()) return run_unconditional(at);
    const uint32_t base = t.rn == 15 ? at + 8 : jit.Regs()[t.rn];
    return execute_load(t, at, base, *this) ? Diverted::kRan : Diverted::kFaulted;
  } else if (arm_is_conditional_access(insn)) {
    return run_unconditional(at);
  } else if (arm_is_mrs_cpsr(insn)) {
    jit.Regs()[(insn >> 12) & 15] = cpsr & kCpsrDefinedBits;
  } else if (drops_dead_load(at, arm_user_mode_transfer(insn), false) ||
             (events_.observing() && arm_conditional(insn) && !arm_diverted(at, insn))) {
    // A load the JIT would drop, or diverted only for the block events: the
    // JIT runs it in a step of its own.
    return Diverted::kStep;
  } else {
    return Diverted::kUndefined;
  }
  jit.Regs()[15] = at + 4;
  return Diverted::kRan;
}

void DynarmicCore::note_block(bool is_thumb, uint32_t pc, A32::IREmitter& ir) {
  if (exact_ || !dorn::emu::jit_ir::starts_block(ir, pc)) return;
  if (is_thumb || (load_be32(host_view_ + pc) & kArmCondition) == 0xE0000000 ||
      unconditional_ == pc || condition_folded(pc, load_be32(host_view_ + pc))) {
    dorn::emu::jit_ir::set_s_register(ir, kBlockNote, pc);
  }
}

void DynarmicCore::note_access(bool is_thumb, uint32_t pc, A32::IREmitter& ir) {
  // Exact mode and steps stop at the faulting instruction themselves.
  if (exact_ || stepping_) return;
  // What the JIT runs there: the gate's word.
  bool load = false;
  bool accesses = false, branches = false;
  uint32_t word = 0;
  WordLoad word_load = WordLoad::kNone;
  if (is_thumb) {
    const uint16_t insn = gate_thumb(pc, halfword(pc));
    accesses = thumb_accesses_memory(insn, &load);
    branches = thumb_writes_pc(insn);
    word = insn;
    word_load = thumb_word_load(insn);
  } else {
    word = arm_run(pc);
    accesses = arm_accesses_memory(word, &load);
    branches = arm_writes_pc(word);
    word_load = arm_word_load(word);
  }
  sites_.translating(ir, is_thumb, pc, word, accesses, load, word_load, branches,
                     [this](uint32_t a) -> std::optional<uint32_t> {
                       if (!mapped(a, 4, kExec)) return std::nullopt;
                       return arm_run(a);
                     });
}

void DynarmicCore::note_loads(bool is_thumb, uint32_t pc, A32::IREmitter& ir) {
  if (is_thumb) {
    notes_.before(ir, pc, thumb_word_load(halfword(pc)));
    return;
  }
  // Only before an unconditional instruction: the gate diverts the others.
  uint32_t insn = load_be32(host_view_ + pc);
  bool runs = (insn & kArmCondition) == 0xE0000000 || unconditional_ == pc;
  notes_.before(ir, pc, runs ? arm_word_load(insn) : WordLoad::kNone);
}

DynarmicCore::Diverted DynarmicCore::run_unconditional(uint32_t at) {
  // A step of its own, not counted again and not charged to the budget.
  const uint32_t fpscr = jit_->Fpscr();
  const uint64_t remaining = remaining_;
  const bool stepping = stepping_;
  const Trap trap = trap_;
  trap_ = {};
  unconditional_ = at;
  jit_->SetFpscr(fpscr | kUnconditionalFpscr);
  stepping_ = true;
  check_before_step();
  jit_->Step();
  if (checked_) stop_checking_alignment();
  stepping_ = stepping;
  jit_->SetFpscr(jit_->Fpscr() & ~kUnconditionalFpscr);
  unconditional_.reset();
  jit_->ClearHalt(kHaltTrap | HaltReason::MemoryAbort);
  restore_read_only();
  remaining_ = remaining;
  const bool refused = trap_.kind != Trap::kNone;  // e.g. LDM^, undefined in User mode
  trap_ = trap;
  if (refused) {
    jit_->Regs()[15] = at;
    return Diverted::kUndefined;
  }
  if (fault_) {
    MemoryFault f = *fault_;
    fault_.reset();
    f.pc = at;
    fault_stop_ = host_.memory_fault(f);
    return Diverted::kFaulted;
  }
  return Diverted::kRan;
}

}  // namespace

Result<std::unique_ptr<Core>> make_dynarmic_core(const MemoryLayout& layout, CoreHost& host,
                                                 const CoreOptions& options) {
  auto core = std::make_unique<DynarmicCore>(host, options);
  if (auto opened = core->open(layout); !opened) return Unexpected(std::move(opened).error());
  return std::unique_ptr<Core>(std::move(core));
}

}  // namespace tarn::emu

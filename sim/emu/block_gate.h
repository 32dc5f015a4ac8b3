// The decode gate for a core that translates blocks of its own (Unicorn):
// each block the engine is about to run is checked once against the
// ARMv5TE definition (armv5te_decode.h), and the first instruction the core
// must not leave to the engine is named, so the core can run the block up to
// it and then take over. Verdicts are cached by block and dropped when the
// code under them is written.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace tarn::emu {

struct GateStop {
  enum Kind {
    kUndefined,  // not an ARMv5TE instruction, or an UNPREDICTABLE form the
                 // emulator refuses: the undefined-instruction trap
    kNoOp,       // ARM MSR CPSR with an empty field mask (YIELD, WFE, WFI on
                 // later cores), which the engine does not run as a no-op
    kPairSplit,  // a Thumb BL/BLX prefix whose suffix carries a breakpoint:
                 // the engine runs the pair as one instruction
    kSwap,       // SWP, which the engine refuses at an unaligned address
    kMrsCpsr,    // MRS Rd, CPSR: the engine shows bits ARMv5TE does not have
    kBlPrefix,   // a Thumb BL/BLX prefix without its suffix, which the
                 // engine takes for a 32-bit Thumb-2 form
  };
  Kind kind;
  uint32_t pc;
};

class BlockGate {
 public:
  // Reads the big-endian halfword at an address; false where nothing is mapped.
  using Fetch = std::function<bool(uint32_t addr, uint16_t& out)>;
  // Whether a breakpoint is set at an address.
  using Breakpoint = std::function<bool(uint32_t addr)>;

  BlockGate(Fetch fetch, Breakpoint breakpoint)
      : fetch_(std::move(fetch)), breakpoint_(std::move(breakpoint)) {}

  // The first stop in the block of size bytes at addr, in Thumb or ARM state.
  std::optional<GateStop> check(uint32_t addr, uint32_t size, bool thumb);

  // Code was written, or the breakpoints changed.
  void invalidate(uint32_t addr, uint64_t len);
  void clear() {
    verdicts_.clear();
    pages_.clear();
  }

 private:
  struct Verdict {
    uint32_t size;
    std::optional<GateStop> stop;
  };
  std::optional<GateStop> scan(uint32_t addr, uint32_t size, bool thumb) const;
  std::optional<GateStop> scan_thumb(uint32_t addr, uint32_t size) const;
  std::optional<GateStop> scan_arm(uint32_t addr, uint32_t size) const;

  Fetch fetch_;
  Breakpoint breakpoint_;
  std::unordered_map<uint32_t, Verdict> verdicts_;  // by block address | Thumb
  std::unordered_set<uint32_t> pages_;              // pages holding checked blocks
};

}  // namespace tarn::emu

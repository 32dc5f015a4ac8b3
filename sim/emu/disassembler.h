// Capstone over the emulated core's code, for fault reports: the text of one
// instruction, and the search for the load or store that made a given access.
// The emulator learns only the start of the running block and the address an
// access touched; the registers at the access are current, so recomputing
// each candidate's effective address finds the instruction that made it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tarn::emu {

// r0-r15 as the core holds them at the access.
using RegisterFile = std::array<uint32_t, 16>;

struct AccessSite {
  uint32_t pc;
  std::string text;  // e.g. "strb r3, [r2, #3]"
};

class Disassembler {
 public:
  Disassembler();
  ~Disassembler();
  Disassembler(const Disassembler&) = delete;
  Disassembler& operator=(const Disassembler&) = delete;

  // The instruction at the start of code (located at addr), or a ".word" /
  // ".short" line when it does not decode.
  std::string text(std::span<const uint8_t> code, uint32_t addr, bool thumb) const;

  // What is known of an access besides the registers (see find_access).
  struct AccessHint {
    unsigned order;  // the accesses the code made before this one
    uint32_t cpsr;   // at the access
  };

  // The first load (write == false) or store among the straight-line code
  // starting at addr that makes a `size`-byte access at target. regs are
  // those at the access, so an earlier instruction whose registers changed
  // since may seem to match too. With a hint, an instruction that cannot be
  // making this access is passed over, unless none else matches: one that
  // cannot be making the order-th access, or a conditional one that did not
  // run (its condition fails on the flags at the access and nothing after
  // it in the code sets them).
  std::optional<AccessSite> find_access(std::span<const uint8_t> code, uint32_t addr, bool thumb,
                                        uint32_t target, unsigned size, bool write,
                                        const RegisterFile& regs,
                                        std::optional<AccessHint> hint = std::nullopt) const;

 private:
  size_t arm_ = 0;
  size_t thumb_ = 0;
};

}  // namespace tarn::emu

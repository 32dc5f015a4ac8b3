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

  // The first load (write == false) or store among the straight-line code
  // starting at addr that makes a `size`-byte access at target.
  std::optional<AccessSite> find_access(std::span<const uint8_t> code, uint32_t addr, bool thumb,
                                        uint32_t target, unsigned size, bool write,
                                        const RegisterFile& regs) const;

 private:
  size_t arm_ = 0;
  size_t thumb_ = 0;
};

}  // namespace tarn::emu

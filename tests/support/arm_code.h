// Hand-encoded ARM and Thumb code for the emulator's tests, in the two shapes
// they run it in: a list of instructions for a run through the Core
// interface, and the big-endian words of a test image's code segment that is
// entered in ARM state with the return address in lr. Thumb halfwords are
// laid out as a big-endian core fetches them: two to a word, the first in
// its high half.
#pragma once

#include <cstdint>
#include <iterator>
#include <vector>

#include "common/byte_order.h"

namespace tarn::emu::testing {

inline constexpr uint32_t kBxLr = 0xE12FFF1E;
// add ip, pc, #1; bx ip: on into Thumb state at the word after them.
inline constexpr uint32_t kToThumb[] = {0xE28FC001, 0xE12FFF1C};
inline constexpr uint16_t kThumbBxLr = 0x4770;
inline constexpr uint16_t kThumbNop = 0x46C0;  // mov r8, r8

// One instruction: an ARM word, a Thumb halfword, or a Thumb BL/BLX pair
// (first half in the high 16 bits).
struct Encoding {
  uint32_t bits;
  unsigned bytes;  // 4 for ARM and Thumb pairs, 2 for a Thumb halfword
};

inline std::vector<Encoding> arm_encodings(const std::vector<uint32_t>& words) {
  std::vector<Encoding> out;
  out.reserve(words.size());
  for (uint32_t w : words) out.push_back({w, 4});
  return out;
}
// Thumb halfwords; a value above 0xFFFF is a BL or BLX pair.
inline std::vector<Encoding> thumb_encodings(const std::vector<uint32_t>& halfwords) {
  std::vector<Encoding> out;
  out.reserve(halfwords.size());
  for (uint32_t h : halfwords) out.push_back({h, h > 0xFFFF ? 4u : 2u});
  return out;
}

// The instructions' bytes in memory order.
inline std::vector<uint8_t> encoding_bytes(const std::vector<Encoding>& code) {
  std::vector<uint8_t> out;
  for (const Encoding& e : code) {
    for (unsigned i = e.bytes; i-- > 0;) out.push_back(static_cast<uint8_t>(e.bits >> (8 * i)));
  }
  return out;
}

// ARM words, then bx lr.
inline std::vector<uint32_t> arm_returning(std::vector<uint32_t> words) {
  words.push_back(kBxLr);
  return words;
}
// The switch to Thumb state, the Thumb halfwords (or BL/BLX pairs), then
// bx lr and a nop where one is needed to fill the last word.
inline std::vector<uint32_t> thumb_returning(std::vector<uint32_t> halfwords) {
  halfwords.push_back(kThumbBxLr);
  std::vector<uint8_t> bytes = encoding_bytes(thumb_encodings(halfwords));
  if (bytes.size() % 4) {
    for (unsigned i = 2; i-- > 0;) bytes.push_back(static_cast<uint8_t>(kThumbNop >> (8 * i)));
  }
  std::vector<uint32_t> words(std::begin(kToThumb), std::end(kToThumb));
  for (size_t i = 0; i < bytes.size(); i += 4) words.push_back(load_be32(&bytes[i]));
  return words;
}

}  // namespace tarn::emu::testing

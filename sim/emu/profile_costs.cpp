// See profile_costs.h.
#include "sim/emu/profile_costs.h"

#include <algorithm>

#include "reference/sections.h"

namespace tarn::emu {
namespace {

// Blocks MD5 transforms for a message of n bytes: the message, 1 to 64
// padding bytes and the 8 length bytes, in whole blocks.
uint64_t md5_blocks(uint64_t n) { return (n + 8) / 64 + 1; }

}  // namespace

// Counts the work from the section table rather than measuring it: the i-th call of a digest
// function is taken to cover section i, so each cost is a function's inclusive instructions over
// the units those sections imply.
std::vector<platform::CpuFigures::Cost> device_costs(const Profile& p) {
  const auto& sections = reference::test_sections();
  // Capped at the table's length, because the counts index sections below.
  const uint64_t disc_digests =
      std::min<uint64_t>(p.calls("MD5_sum_disk_section"), sections.size());
  const uint64_t rand_digests =
      std::min<uint64_t>(p.calls("MD5_sum_rand_sequence"), sections.size());
  uint64_t draws = 0, bytes = 0, blocks = 0;
  for (uint64_t i = 0; i < rand_digests; ++i) {
    // One draw per 4 bytes before the section: offset 4096 gives 1024 draws, and a size of 2048
    // gives 2056 / 64 + 1 = 33 blocks.
    draws += sections[i].offset / 4;
    bytes += sections[i].size;
    blocks += md5_blocks(sections[i].size);
  }
  for (uint64_t i = 0; i < disc_digests; ++i) blocks += md5_blocks(sections[i].size);

  std::vector<platform::CpuFigures::Cost> costs;
  auto add = [&](const char* unit, uint64_t instructions, uint64_t units) {
    // A zero on either side drops the entry, which also avoids dividing by zero.
    if (instructions && units)
      costs.push_back(
          {unit, static_cast<double>(instructions) / static_cast<double>(units), units});
  };
  const uint64_t skip = p.inclusive({"skipRandom"});
  add("skipped_draw", skip, draws);
  add("generated_byte", p.inclusive({"fillBufWithRandom"}), bytes);
  add("md5_block", p.inclusive({"md5_process"}), blocks);
  if (skip) {
    add("section_byte", p.inclusive({"MD5_sum_disk_section", "MD5_sum_rand_sequence"}) - skip,
        bytes);
  }
  return costs;
}

}  // namespace tarn::emu

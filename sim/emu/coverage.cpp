// See coverage.h.
#include "sim/emu/coverage.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <unordered_map>
#include <vector>

#include "hostio/output_file.h"
#include "sim/emu/arm926_timing.h"

namespace tarn::emu {

// Runs once per distinct block, when BlockTable::get first meets its key. The end is exclusive:
// three Thumb instructions at 0x100 give end 0x106, with the last instruction at 0x104.
Coverage::Block Coverage::make(uint32_t addr, uint32_t instructions, bool thumb) const {
  Block b;
  const uint32_t width = thumb ? 2 : 4;
  b.addr = addr;
  b.end = addr + instructions * width;
  b.thumb = thumb;
  uint8_t code[4] = {};
  // An empty block has no last instruction to read. If the read fails, ends_in_condition stays
  // false and on_block counts no branch for this block.
  if (instructions != 0 && read_(b.end - width, std::span<uint8_t>(code, width))) {
    const uint32_t last = thumb ? (uint32_t{code[0]} << 8 | code[1])
                                : (uint32_t{code[0]} << 24 | uint32_t{code[1]} << 16 |
                                   uint32_t{code[2]} << 8 | code[3]);
    b.ends_in_condition = timing_of(last, thumb, Arm926Params{}).conditional;
  }
  return b;
}

void Coverage::on_block(uint32_t addr, uint32_t instructions, bool thumb) {
  Block& b =
      blocks_.get(addr, instructions, thumb, [&] { return make(addr, instructions, thumb); });
  // A branch's outcome shows only in where the next block starts, so it is credited to the
  // previous block one event late. The final block of a run therefore gets no outcome.
  if (previous_ && previous_->ends_in_condition) {
    if (addr == previous_->end) {
      ++previous_->branch.not_taken;
    } else {
      ++previous_->branch.taken;
    }
  }
  ++b.runs;
  // The pointer outlives later insertions because the table's unordered_map never moves its
  // values.
  previous_ = &b;
}

std::string Coverage::lcov(const LineTable& lines, const std::string& name) const {
  // file -> line -> count; every line with code first, at 0.
  std::vector<std::map<uint32_t, uint64_t>> hits(lines.files().size());
  for (const auto& r : lines.ranges()) hits[r.file].try_emplace(r.line, 0);
  // An instruction's count is the runs of every block that holds it (blocks
  // may overlap: a branch into the middle of one starts another).
  std::unordered_map<uint32_t, uint64_t> runs;
  std::map<uint32_t, BranchCount> branches;  // by the branch's address
  for (const auto& [key, b] : blocks_.entries()) {
    const uint32_t width = b.thumb ? 2 : 4;
    // Overlapping blocks add up: 0x100-0x108 run 3 times and 0x104-0x108 run twice, both Thumb,
    // give 3 at 0x100 and 5 at 0x104.
    for (uint32_t a = b.addr; a < b.end; a += width) runs[a] += b.runs;
    if (b.branch.taken + b.branch.not_taken != 0) {
      // Blocks with different starts can end in the same branch, so their outcomes are merged
      // under its address.
      BranchCount& c = branches[b.end - width];
      c.taken += b.branch.taken;
      c.not_taken += b.branch.not_taken;
    }
  }
  for (const auto& [addr, count] : runs) {
    if (const LineTable::Range* r = lines.find(addr)) {
      uint64_t& h = hits[r->file][r->line];
      // The maximum, since a sum would grow with the number of instructions on the line: counts 3
      // and 5 give 5, not 8.
      h = std::max(h, count);
    }
  }
  // file -> line -> the branches on it, by address.
  std::vector<std::map<uint32_t, std::vector<BranchCount>>> branch_lines(lines.files().size());
  for (const auto& [addr, c] : branches) {
    if (const LineTable::Range* r = lines.find(addr)) branch_lines[r->file][r->line].push_back(c);
  }

  std::vector<uint32_t> order(lines.files().size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  // Indices are sorted by file name, not the names themselves, because hits and branch_lines are
  // indexed by file number.
  std::sort(order.begin(), order.end(),
            [&](uint32_t a, uint32_t b) { return lines.files()[a] < lines.files()[b]; });
  std::string out;
  for (const uint32_t f : order) {
    out += fmt::format("TN:{}\nSF:{}\n", name, lines.files()[f]);
    uint32_t found = 0, hit = 0, branches = 0, branches_hit = 0;
    for (const auto& [line, list] : branch_lines[f]) {
      for (uint32_t i = 0; i < list.size(); ++i) {
        // Each branch takes two numbers, so the second on a line gets 2 (taken) and 3 (not taken).
        out += fmt::format("BRDA:{},0,{},{}\nBRDA:{},0,{},{}\n", line, 2 * i, list[i].taken, line,
                           2 * i + 1, list[i].not_taken);
        branches += 2;
        branches_hit += (list[i].taken != 0) + (list[i].not_taken != 0);
      }
    }
    out += fmt::format("BRF:{}\nBRH:{}\n", branches, branches_hit);
    for (const auto& [line, count] : hits[f]) {
      out += fmt::format("DA:{},{}\n", line, count);
      ++found;
      hit += count != 0;
    }
    out += fmt::format("LF:{}\nLH:{}\nend_of_record\n", found, hit);
  }
  return out;
}

Result<void> write_lcov(const hostio::InputRegistry& inputs, const std::string& path,
                        const std::string& text) {
  hostio::AtomicOutput out;
  // Each step runs only if the one before succeeded, and the first error is returned.
  Result<void> done = out.begin(inputs, path, "'" + path + "'");
  if (done) done = out.write_all(text);
  if (done) done = out.commit(/*replace=*/true, /*sync=*/false);
  return done;
}

}  // namespace tarn::emu

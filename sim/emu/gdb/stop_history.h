// What the program's runs under gdb have shown: for each run, where it
// started and stopped, the pc it stopped at and the breakpoints set while it
// ran. A run that stopped at none of its breakpoints in between passed no
// arrival at any of them, so the last arrival before a count at a set of
// breakpoints that every run since had set is known without a replay: a
// reverse continue back over stretches gdb ran through with the same
// breakpoints (the usual case) goes straight to its hit.
//
// Watchpoints are not followed: a reverse continue with one set searches by
// replay, as do the stretches the history does not cover.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tarn::emu::gdb {

class StopHistory {
 public:
  // A run from `from` instructions (at from_pc) stopped at `to` (at to_pc)
  // with these breakpoints set. A run that does not start where the last
  // one stopped starts the history anew.
  void ran(uint64_t from, uint32_t from_pc, uint64_t to, uint32_t to_pc,
           const std::vector<uint32_t>& breakpoints);
  // The program stands at `count` with the pc `pc` after a replay: what is
  // known of the runs before it stays.
  void stand_at(uint64_t count, uint32_t pc);
  void clear();

  // The last arrival before `limit` at one of these breakpoints, where the
  // runs that ended at `limit` show it; otherwise the count below which a
  // search must look (0: the runs go back to the first instruction and show
  // none).
  struct Known {
    std::optional<uint64_t> hit;
    uint64_t search_below = 0;
  };
  Known last_hit(uint64_t limit, const std::vector<uint32_t>& breakpoints) const;

  // The history as words, for another process, and back; false (and an
  // empty history) for words that are not one.
  std::vector<uint32_t> words() const;
  bool from_words(const std::vector<uint32_t>& words);

 private:
  // A run, or where a history starts (from == to).
  struct Run {
    uint64_t from, to;
    uint32_t stand_pc;  // at `to`
    uint32_t set;       // into sets_
  };
  void stand_at_only(uint64_t count, uint32_t pc);
  uint32_t set_of(std::vector<uint32_t> set);
  // Runs past this many go, the oldest first.
  static constexpr size_t kMaxRuns = size_t{1} << 14;
  std::vector<Run> runs_;
  std::vector<std::vector<uint32_t>> sets_;  // each sorted, each once
};

}  // namespace tarn::emu::gdb

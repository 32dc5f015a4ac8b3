// See stop_history.h.
#include "sim/emu/gdb/stop_history.h"

#include <algorithm>

namespace tarn::emu::gdb {
namespace {

// Keeps gdb's runs as a chain, each starting at the count where the one before ended, and walks it
// backwards for the last breakpoint hit. ran extends the chain, stand_at cuts it back after a
// replay, and words and from_words carry it as 32-bit words. Runs refer to their breakpoint sets
// by index, so both lists are cleared together.
std::vector<uint32_t> sorted(std::vector<uint32_t> v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

}  // namespace

void StopHistory::ran(uint64_t from, uint32_t from_pc, uint64_t to, uint32_t to_pc,
                      const std::vector<uint32_t>& breakpoints) {
  // At kMaxRuns the whole chain goes, sets included, and begins again at this run's start.
  if (runs_.empty() || runs_.back().to != from || runs_.size() >= kMaxRuns) {
    stand_at_only(from, from_pc);
  }
  runs_.push_back({from, to, to_pc, set_of(sorted(breakpoints))});
}

void StopHistory::stand_at(uint64_t count, uint32_t pc) {
  // With runs 0-100 and 100-250, standing at 180 shortens the second to 100-180; standing at 100
  // removes it and the first stays whole.
  while (!runs_.empty() && runs_.back().from >= count && runs_.back().to > count) {
    runs_.pop_back();
  }
  if (runs_.empty() || runs_.back().to < count) {
    stand_at_only(count, pc);  // a stretch no run showed
    return;
  }
  runs_.back().to = count;
  runs_.back().stand_pc = pc;
}

void StopHistory::stand_at_only(uint64_t count, uint32_t pc) {
  clear();
  runs_.push_back({count, count, pc, set_of({})});
}

uint32_t StopHistory::set_of(std::vector<uint32_t> set) {
  // The same breakpoints compare equal only when sorted, as ran passes them; an index holds until
  // clear.
  auto it = std::find(sets_.begin(), sets_.end(), set);
  if (it == sets_.end()) it = sets_.insert(sets_.end(), std::move(set));
  return static_cast<uint32_t>(it - sets_.begin());
}

void StopHistory::clear() {
  runs_.clear();
  sets_.clear();
}

StopHistory::Known StopHistory::last_hit(uint64_t limit,
                                         const std::vector<uint32_t>& breakpoints) const {
  const std::vector<uint32_t> wanted = sorted(breakpoints);
  if (wanted.empty()) return {std::nullopt, limit};
  uint64_t expect = limit;
  for (auto r = runs_.rbegin(); r != runs_.rend(); ++r) {
    if (r->to != expect) break;
    // A stop at `limit` itself is where the search starts, not a hit before it.
    if (r->to < limit && std::binary_search(wanted.begin(), wanted.end(), r->stand_pc)) {
      return {r->to, 0};
    }
    // A run of one instruction passes no arrival between its ends.
    const std::vector<uint32_t>& set = sets_[r->set];
    // A run that lacked one of the wanted breakpoints may have passed it unseen: with {A} set from
    // 100 to 300 and {A, B} wanted, the search must look below 300.
    if (r->to - r->from >= 2 &&
        !std::includes(set.begin(), set.end(), wanted.begin(), wanted.end())) {
      return {std::nullopt, r->to};
    }
    expect = r->from;
  }
  return {std::nullopt, expect};
}

std::vector<uint32_t> StopHistory::words() const {
  std::vector<uint32_t> w;
  w.push_back(static_cast<uint32_t>(sets_.size()));
  for (const auto& set : sets_) {
    w.push_back(static_cast<uint32_t>(set.size()));
    w.insert(w.end(), set.begin(), set.end());
  }
  w.push_back(static_cast<uint32_t>(runs_.size()));
  for (const Run& r : runs_) {
    w.insert(w.end(),
             {static_cast<uint32_t>(r.from >> 32), static_cast<uint32_t>(r.from),
              static_cast<uint32_t>(r.to >> 32), static_cast<uint32_t>(r.to), r.stand_pc, r.set});
  }
  return w;
}

bool StopHistory::from_words(const std::vector<uint32_t>& w) {
  clear();
  size_t at = 0;
  const auto next = [&](uint32_t& out) {
    if (at >= w.size()) return false;
    out = w[at++];
    return true;
  };
  uint32_t sets = 0, runs = 0;
  bool ok = next(sets) && sets <= w.size();
  for (uint32_t i = 0; ok && i < sets; ++i) {
    uint32_t n = 0;
    // `at` never exceeds w.size(), so the subtraction cannot wrap.
    ok = next(n) && n <= w.size() - at;
    if (ok) {
      sets_.emplace_back(w.begin() + static_cast<std::ptrdiff_t>(at),
                         w.begin() + static_cast<std::ptrdiff_t>(at + n));
      at += n;
    }
  }
  ok = ok && next(runs) && runs <= kMaxRuns;
  for (uint32_t i = 0; ok && i < runs; ++i) {
    uint32_t f_hi = 0, f_lo = 0, t_hi = 0, t_lo = 0, pc = 0, set = 0;
    // An index past the sets would send last_hit outside sets_.
    ok = next(f_hi) && next(f_lo) && next(t_hi) && next(t_lo) && next(pc) && next(set) &&
         set < sets_.size();
    if (ok) {
      runs_.push_back({uint64_t{f_hi} << 32 | f_lo, uint64_t{t_hi} << 32 | t_lo, pc, set});
    }
  }
  ok = ok && at == w.size();
  if (!ok) clear();
  return ok;
}

}  // namespace tarn::emu::gdb

// The runs gdb made as the recorder keeps them: which last arrival at a
// breakpoint they show without a replay, and how far back a search must go
// where they do not.
#include "sim/emu/gdb/stop_history.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tarn::emu::gdb {
namespace {

constexpr uint32_t kA = 0x1000, kB = 0x2000, kC = 0x3000;

struct Run {
  uint64_t from, to;
  uint32_t to_pc;
  std::vector<uint32_t> set;
};

struct Case {
  std::string name;
  std::vector<Run> runs;
  uint64_t limit;
  std::vector<uint32_t> wanted;
  std::optional<uint64_t> hit;
  uint64_t search_below;
};

StopHistory history_of(const std::vector<Run>& runs) {
  StopHistory h;
  uint32_t pc = 0x100;  // where the first run starts
  for (const Run& r : runs) {
    h.ran(r.from, pc, r.to, r.to_pc, r.set);
    pc = r.to_pc;
  }
  return h;
}

TEST(StopHistory, ShowsTheLastArrivalOrWhereToSearch) {
  const Case cases[] = {
      {"the stop before the last", {{0, 100, kA, {kA}}, {100, 250, kA, {kA}}}, 250, {kA}, 100, 0},
      {"ignored hits are stops too",
       {{0, 100, kA, {kA}},
        {100, 101, 0x1004, {}},
        {101, 180, kA, {kA}},
        {180, 181, 0x1004, {}},
        {181, 300, kB, {kA, kB}}},
       300,
       {kA},
       180,
       0},
      {"a step off the breakpoint (set without it) is one instruction",
       {{0, 100, kA, {kA}}, {100, 101, 0x1004, {}}, {101, 400, kC, {kA, kC}}},
       400,
       {kA},
       100,
       0},
      {"a run without the breakpoint: search below its end",
       {{0, 100, kA, {kA}}, {100, 200, kB, {kB}}, {200, 300, kB, {kA, kB}}},
       300,
       {kA},
       std::nullopt,
       200},
      {"no arrival back to the first instruction",
       {{0, 100, kC, {kA, kC}}, {100, 200, kC, {kA, kC}}},
       200,
       {kA},
       std::nullopt,
       0},
      {"the stop at the limit itself is not before it",
       {{0, 100, kA, {kA}}},
       100,
       {kA},
       std::nullopt,
       0},
      {"a stop elsewhere is no arrival",
       {{0, 100, kB, {kA, kB}}, {100, 150, kC, {kA, kC}}},
       150,
       {kA},
       std::nullopt,
       0},
      {"not ending at the limit: nothing known",
       {{0, 100, kA, {kA}}},
       120,
       {kA},
       std::nullopt,
       120},
      {"no breakpoints: the search looks for watchpoints",
       {{0, 100, kA, {kA}}},
       100,
       {},
       std::nullopt,
       100},
  };
  for (const Case& c : cases) {
    const StopHistory::Known k = history_of(c.runs).last_hit(c.limit, c.wanted);
    EXPECT_EQ(k.hit, c.hit) << c.name;
    if (!c.hit) {
      EXPECT_EQ(k.search_below, c.search_below) << c.name;
    }
  }
}

TEST(StopHistory, ARunThatStartsElsewhereStartsItAnew) {
  // The first run's start is where the history begins: an arrival there
  // counts, anything before it is searched.
  StopHistory h;
  h.ran(500, kA, 600, kB, {kA, kB});
  EXPECT_EQ(h.last_hit(600, {kA}).hit, 500u);
  EXPECT_EQ(h.last_hit(600, {kB}).search_below, 500u);
  EXPECT_EQ(h.last_hit(600, {kC}).search_below, 600u);  // not set while it ran
  h.ran(0, 0x100, 50, kC, {kA, kC});                    // not from 600
  EXPECT_EQ(h.last_hit(50, {kA}).search_below, 0u);
  EXPECT_FALSE(h.last_hit(50, {kA}).hit);
}

TEST(StopHistory, AReplayKeepsWhatCameBeforeIt) {
  StopHistory h = history_of({{0, 100, kA, {kA}}, {100, 200, kA, {kA}}, {200, 300, kA, {kA}}});
  h.stand_at(200, kA);  // back at the second hit
  EXPECT_EQ(h.last_hit(200, {kA}).hit, 100u);
  h.stand_at(150, 0x1500);  // inside the second run
  EXPECT_EQ(h.last_hit(150, {kA}).hit, 100u);
  h.ran(150, 0x1500, 170, kB, {kA, kB});
  EXPECT_EQ(h.last_hit(170, {kA}).hit, 100u);
  h.stand_at(400, kA);  // where no run went: known from here on only
  EXPECT_EQ(h.last_hit(400, {kA}).search_below, 400u);
}

TEST(StopHistory, TravelsAsWords) {
  const StopHistory h =
      history_of({{0, 100, kA, {kA}}, {100, 101, 0x1004, {}}, {101, 300, kB, {kA, kB}}});
  StopHistory copy;
  ASSERT_TRUE(copy.from_words(h.words()));
  EXPECT_EQ(copy.words(), h.words());
  EXPECT_EQ(copy.last_hit(300, {kA}).hit, 100u);
  // Cut short, a set index out of range, words left over: refused, empty.
  std::vector<uint32_t> w = h.words();
  for (const auto& bad : {std::vector<uint32_t>(w.begin(), w.end() - 1),
                          [&] {
                            auto v = w;
                            v.back() = 99;
                            return v;
                          }(),
                          [&] {
                            auto v = w;
                            v.push_back(0);
                            return v;
                          }(),
                          std::vector<uint32_t>{0xFFFFFFFF}}) {
    EXPECT_FALSE(copy.from_words(bad));
    EXPECT_EQ(copy.last_hit(300, {kA}).search_below, 300u);
  }
}

}  // namespace
}  // namespace tarn::emu::gdb

// The instruction profile from block events: the function table, the shadow
// call stack (calls, returns, tail jumps, loops to an entry, code outside the
// symbols), the collapsed stacks and the flame graph.
#include "sim/emu/profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <numeric>

#include "sim/emu/profile_output.h"

namespace {

using tarn::emu::display_name;
using tarn::emu::FunctionSymbol;
using tarn::emu::FunctionTable;
using tarn::emu::Profile;

// main 0x100-0x140, leaf 0x140-0x150 (sizeless: up to the next symbol), tail
// 0x150-0x160 and its alias, then a gap, and last 0x200-0x210.
const std::vector<FunctionSymbol> kSymbols = {
    {"main", 0x100, 0x40},       {"leaf", 0x140, 0},    {"tail", 0x150, 0x10},
    {"tail_alias", 0x150, 0x10}, {"last", 0x200, 0x10},
};

TEST(ProfileSymbols, FindsTheFunctionHoldingAnAddress) {
  FunctionTable t(kSymbols);
  struct Case {
    uint32_t addr;
    const char* name;
  };
  for (const Case& c : std::vector<Case>{{0x100, "main"},
                                         {0x13E, "main"},
                                         {0x140, "leaf"},
                                         {0x14E, "leaf"},
                                         {0x150, "tail"},
                                         {0x160, "[unknown]"},
                                         {0x0FF, "[unknown]"},
                                         {0x20F, "last"},
                                         {0x210, "[unknown]"}}) {
    EXPECT_EQ(t.name(t.find(c.addr)), c.name) << std::hex << c.addr;
  }
}

TEST(ProfileSymbols, DemangledNamesLoseTheirParameters) {
  EXPECT_EQ(display_name("md5_init"), "md5_init");
  EXPECT_EQ(display_name("_ZL11md5_processP11md5_contextPKh"), "md5_process");
  EXPECT_EQ(display_name("_ZN12_GLOBAL__N_14stepEv"), "(anonymous namespace)::step");
  EXPECT_EQ(display_name("odd;name"), "odd_name");
  // Plain symbols that the demangler would read as types stay plain.
  for (const char* plain : {"i", "v", "f", "Ss", "St", "Z", "_Z"})
    EXPECT_EQ(display_name(plain), plain) << plain;
}

// Blocks as (address, instructions).
Profile run(const std::vector<std::pair<uint32_t, uint32_t>>& blocks) {
  Profile p{FunctionTable(kSymbols)};
  for (auto [addr, n] : blocks) p.on_block(addr, n, true);
  return p;
}

TEST(Profile, FollowsCallsReturnsAndJumps) {
  Profile p = run({
      {0x100, 3},  // main
      {0x140, 2},  // call leaf
      {0x148, 1},  // leaf goes on
      {0x140, 4},  // leaf loops back to its entry: still the same frame
      {0x110, 5},  // return to main
      {0x150, 6},  // call tail
      {0x200, 7},  // tail calls last
      {0x208, 1},
      {0x158, 2},  // last returns to tail
      {0x120, 1},  // tail returns to main
      {0x180, 2},  // a jump to code outside every symbol replaces main's frame
      {0x144, 3},  // a jump into the middle of leaf from there
  });
  EXPECT_EQ(p.collapsed(), (std::vector<std::string>{
                               "[unknown] 2",
                               "leaf 3",
                               "main 9",
                               "main;leaf 7",
                               "main;tail 8",
                               "main;tail;last 8",
                           }));
  EXPECT_EQ(p.total(), 37u);
  uint64_t sum = 0;
  for (const auto& line : p.collapsed()) sum += std::stoull(line.substr(line.rfind(' ') + 1));
  EXPECT_EQ(sum, p.total());

  auto functions = p.functions();
  auto find = [&](const std::string& name) {
    for (const auto& f : functions)
      if (f.name == name) return f;
    return Profile::FunctionCount{};
  };
  EXPECT_EQ(find("main").inclusive, 9u + 7 + 8 + 8);
  EXPECT_EQ(find("main").exclusive, 9u);
  EXPECT_EQ(find("leaf").inclusive, 10u);
  EXPECT_EQ(find("leaf").calls, 1u);  // the jump into its middle is no call
  EXPECT_EQ(find("tail").inclusive, 16u);
  EXPECT_EQ(find("last").calls, 1u);
  EXPECT_EQ(p.inclusive({"tail", "last"}), 16u);
  EXPECT_EQ(p.inclusive({"leaf", "main"}), 35u);
  EXPECT_EQ(p.calls("tail"), 1u);
}

// Code for the recursion tests, in Thumb state: "fact" at 0x300 calls itself
// from 0x304 (a BL pair ending at 0x308) and loops back to its entry with a
// branch at 0x30A; "a" and "b" at 0x400 and 0x500 call each other by BL.
std::vector<tarn::emu::Segment> recursion_code() {
  tarn::emu::Segment s;
  s.vaddr = 0x300;
  s.executable = true;
  s.data.assign(0x300, 0);
  const auto put = [&](uint32_t addr, uint16_t half) {
    s.data[addr - 0x300] = static_cast<uint8_t>(half >> 8);
    s.data[addr - 0x300 + 1] = static_cast<uint8_t>(half);
  };
  put(0x304, 0xF000);  // bl fact (prefix, suffix)
  put(0x306, 0xFFFB);
  put(0x30A, 0xE7F9);  // b fact
  put(0x404, 0xF000);  // bl b
  put(0x406, 0xF87C);
  put(0x504, 0xF000);  // bl a
  put(0x506, 0xF87C);
  return {s};
}

// A function that calls itself 16384 times: every call counted, one frame
// marked as recursive; a branch back to its entry is no call; a chain of
// calls deeper than the cap ends in one visible frame.
TEST(Profile, CountsRecursionAndCapsTheDepth) {
  const std::vector<FunctionSymbol> symbols = {{"main", 0x100, 0x40, true},
                                               {"fact", 0x300, 0x20, true},
                                               {"a", 0x400, 0x10, true},
                                               {"b", 0x500, 0x10, true}};
  Profile p{FunctionTable(symbols), tarn::emu::CallSites(recursion_code())};
  p.on_block(0x100, 1, true);
  p.on_block(0x300, 4, true);                                  // main calls fact
  for (int i = 1; i < 16384; ++i) p.on_block(0x300, 4, true);  // each ends with the bl at 0x304
  for (int i = 0; i < 16384; ++i) p.on_block(0x30C, 1, true);  // the returns
  p.on_block(0x308, 2, true);                                  // ends with the b at 0x30A
  p.on_block(0x300, 1, true);                                  // a loop to the entry: no call
  p.on_block(0x110, 1, true);                                  // back in main
  EXPECT_EQ(p.calls("fact"), 16384u);
  EXPECT_EQ(p.collapsed(), (std::vector<std::string>{"main 2", "main;fact [recursive] 81923"}));

  // a and b call each other 1000 levels deep.
  Profile q{FunctionTable(symbols), tarn::emu::CallSites(recursion_code())};
  q.on_block(0x100, 1, true);
  for (int i = 0; i < 1000; ++i) q.on_block(i % 2 ? 0x500 : 0x400, 4, true);
  uint32_t depth = 0;
  for (const auto& n : q.nodes()) depth = std::max(depth, n.depth);
  EXPECT_EQ(depth, Profile::kMaxDepth + 1);
  const auto functions = q.functions();
  const auto deeper = std::find_if(functions.begin(), functions.end(),
                                   [](const auto& f) { return f.name == "[deeper]"; });
  ASSERT_NE(deeper, functions.end());
  EXPECT_EQ(deeper->calls, 1000u - (Profile::kMaxDepth - 1));
  EXPECT_EQ(q.calls("a") + q.calls("b") + deeper->calls, 1000u);
  uint64_t sum = 0;
  for (const auto& line : q.collapsed()) sum += std::stoull(line.substr(line.rfind(' ') + 1));
  EXPECT_EQ(sum, q.total());
}

TEST(Profile, FlameGraphHasOneBoxPerPathWithItsCounts) {
  Profile p = run({{0x100, 30}, {0x140, 10}, {0x110, 0}, {0x150, 60}});
  std::string svg = tarn::emu::flame_graph_svg(p, "a <title>");
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("a &lt;title&gt;"), std::string::npos);
  EXPECT_NE(svg.find("100 instructions"), std::string::npos);
  EXPECT_NE(svg.find("<title>main (100 instructions, 100.00%; 30 in itself, 1 call)</title>"),
            std::string::npos)
      << svg;
  EXPECT_NE(svg.find("<title>main;tail (60 instructions, 60.00%"), std::string::npos);
  // main spans the width at the bottom; its callees sit on it in name order,
  // as wide as their counts.
  EXPECT_NE(svg.find("x=\"0.00\" y=\"72.0\" width=\"1200.00\""), std::string::npos) << svg;
  EXPECT_NE(svg.find("x=\"0.00\" y=\"56.0\" width=\"120.00\""), std::string::npos);
  EXPECT_NE(svg.find("x=\"120.00\" y=\"56.0\" width=\"720.00\""), std::string::npos);
  // Each box carries what the script zooms and searches by.
  EXPECT_NE(svg.find("data-name=\"tail\" data-start=\"10\" data-count=\"60\" data-depth=\"2\""),
            std::string::npos)
      << svg;
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");

  // The same profile for speedscope: a sample per path with instructions of
  // its own, weighted by them, adding up to the run's count.
  const auto j = nlohmann::json::parse(tarn::emu::speedscope_json(p, "run"));
  const auto& prof = j["profiles"][0];
  EXPECT_EQ(prof["type"], "sampled");
  EXPECT_EQ(prof["endValue"], 100);
  EXPECT_EQ(prof["samples"].size(), prof["weights"].size());
  std::uint64_t weights = 0;
  for (const auto& w : prof["weights"]) weights += w.get<std::uint64_t>();
  EXPECT_EQ(weights, 100u);
  for (const auto& sample : prof["samples"])
    EXPECT_EQ(j["shared"]["frames"][sample[0].get<std::size_t>()]["name"], "main") << sample;
}

}  // namespace

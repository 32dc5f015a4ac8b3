// The grammar of the test's log inside an iteration's disc read: the
// warnings and read errors a section can cause, chunk by chunk. (Whole logs,
// each phase and the verdicts are in the log checker's table in
// refdisc_test.cpp.) The sections here are made up: the test's own never
// cause a warning.
#include "reference/log_grammar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn::reference {
namespace {

constexpr const char* kSection = "(Error: disk section not a multiple of 32";
constexpr const char* kOffset = "Error: disk offset is not word aligned";
constexpr const char* kLength = "Error: length is not a multiple of 32";
constexpr const char* kReadError = "ERROR - Read command had an error";
constexpr const char* kRunning = "Running RNG forward.";

// The lines of a run up to the disc-ID read.
const std::vector<std::string> kUpToDiscId = {
    "Stress tests starting in 10 seconds", "(doSleep) Sleeping for 10 seconds.",
    "(doSleep) Done sleeping.", "*** Enabling AHB IO MEM ***", "(DVDLowInit) TARN_Open succeeded"};

LogGrammar::Acceptance take(LogGrammar& grammar, const std::string& line) {
  return grammar.accept(classify_line(line), line);
}

// Index in `lines` of the first line the grammar refuses after iteration 0's
// line for this section, or -1.
int first_refused(std::uint32_t size, std::uint32_t offset, const std::vector<std::string>& lines) {
  LogGrammar grammar;
  std::vector<std::string> start = kUpToDiscId;
  start.push_back("Iteration 0: Reading " + std::to_string(size) + " bytes from offset " +
                  std::to_string(offset));
  for (const std::string& l : start) EXPECT_TRUE(take(grammar, l)) << l;
  for (std::size_t k = 0; k < lines.size(); ++k)
    if (!take(grammar, lines[k])) return static_cast<int>(k);
  return -1;
}

// A refused line changes nothing: what the program prints there is still taken.
TEST(LogGrammar, RefusedLineLeavesTheStateAlone) {
  LogGrammar grammar;
  for (const std::string& l : kUpToDiscId) ASSERT_TRUE(take(grammar, l)) << l;
  const auto refused = take(grammar, "Iteration 1: Reading 32 bytes from offset 0");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().expected, "the line of iteration 0");
  EXPECT_TRUE(take(grammar, "ERROR - Command timed out"));
  EXPECT_TRUE(take(grammar, "Read Disk ID FAILED - exiting!!!"));
  EXPECT_TRUE(grammar.ended());
}

TEST(LogGrammar, WarningsAndReadErrorsChunkByChunk) {
  struct Case {
    const char* name;
    std::uint32_t size, offset;
    std::vector<std::string> lines;
    int refused;
  };
  const Case cases[] = {
      // 1040 bytes: chunks of 1024 and 16; the section warning first, the length warning for the
      // second.
      {"odd section", 1040, 0, {kSection, kLength, kRunning}, -1},
      {"odd section, both chunks fail",
       1040,
       0,
       {kSection, kReadError, kLength, kReadError, kRunning},
       -1},
      {"no section warning", 1040, 0, {kLength, kRunning}, 0},
      {"second chunk fails before its warning", 1040, 0, {kSection, kReadError, kReadError}, 2},
      {"length warning missing", 1040, 0, {kSection, kRunning}, 1},
      // Offset 2, 2048 bytes: the alignment warning before each of the two chunks.
      {"unaligned", 2048, 2, {kOffset, kOffset, kRunning}, -1},
      {"unaligned, both chunks fail",
       2048,
       2,
       {kOffset, kReadError, kOffset, kReadError, kRunning},
       -1},
      {"one alignment warning short", 2048, 2, {kOffset, kRunning}, 1},
      {"one alignment warning too many", 2048, 2, {kOffset, kOffset, kOffset}, 2},
      {"unaligned and odd",
       1040,
       2,
       {kSection, kOffset, kOffset, kLength, kReadError, kRunning},
       -1},
      {"length warning before the alignment warning", 1040, 2, {kSection, kOffset, kLength}, 2},
      // Aligned sections: no warning, one error per chunk at most.
      {"warning without cause", 2048, 0, {kOffset}, 0},
      {"one chunk, one error", 32, 0, {kReadError, kRunning}, -1},
      {"one chunk, two errors", 32, 0, {kReadError, kReadError}, 1},
      {"two chunks, two errors",
       2048,
       0,
       {kReadError, "Receive error on replyQueue", kRunning},
       -1},
      {"empty section", 0, 0, {kRunning}, -1},
      {"empty section, an error", 0, 0, {kReadError}, 0},
      {"disc-ID error in a read", 2048, 0, {"ERROR - Command had an error"}, 0},
      // A size that is not a multiple of 4 stops the generator, and the program, at its last chunk.
      {"generator refuses the size",
       34,
       0,
       {kSection, kLength, kRunning, "Generating random sequence",
        "(fillBufWithRandom) Error: numBytes is not a multiple of 4",
        "Disk MD5 Sum: " + std::string(32, '0')},
       5},
      {"generator takes a multiple of 4",
       36,
       0,
       {kSection, kLength, kRunning, "Generating random sequence",
        "(fillBufWithRandom) Error: numBytes is not a multiple of 4"},
       4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(first_refused(c.size, c.offset, c.lines), c.refused) << c.name;
}

}  // namespace
}  // namespace tarn::reference

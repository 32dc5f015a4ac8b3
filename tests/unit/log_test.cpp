// The reader of the test's console log: every line kind with its fields, the
// near misses that must stay stray, the splitter's handling of pieces and line
// ends, the follower's progress and verdicts, and the hex digits both the
// line and the digest parser read.
#include "reference/log.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/hex.h"
#include "reference/log_synth.h"

namespace tarn::reference {
namespace {

// Checks a pipeline that turns raw console bytes into a verdict. LineSplitter joins the pieces it
// is fed and hands each complete line to a callback, classify_line turns a line into a LogLine
// with a kind and its fields, and LogFollower folds those lines into an iteration, a match count,
// a phase and a verdict. format_line runs the other way, which lets the tables check a parse by
// printing it back. The helpers split and follow build new objects on each call, so no case sees
// state from another. Both call finish after the last feed, since a log may stop in the middle of
// a line.
constexpr const char* kDigestHex = "b8a95499f3f09d6b19ade058b64c5db0";

// The ends of both digit ranges and the characters just beside them.
TEST(LowerHexDigit, RangesAndTheirNeighbours) {
  // Only lower-case letters count as digits, so 'A' and 'F' give -1 just as '/' and 'g' do. '\xff'
  // is a negative value where plain char is signed, so it also covers arguments below zero.
  const std::pair<char, int> cases[] = {{'0', 0},  {'9', 9},  {'a', 10},  {'f', 15},
                                        {'/', -1}, {':', -1}, {'`', -1},  {'g', -1},
                                        {'A', -1}, {'F', -1}, {'\0', -1}, {'\xff', -1}};
  // The cast prints the character's code, because a raw '\0' or '\xff' would be unreadable in a
  // failure message.
  for (const auto& [c, want] : cases) EXPECT_EQ(lower_hex_digit(c), want) << static_cast<int>(c);
}

TEST(ClassifyLine, EveryKindWithItsFields) {
  struct Case {
    const char* line;
    LineKind kind;
    // Rows that leave these out still have them compared, so an omitted field asserts zero rather
    // than "don't care".
    std::int64_t value = 0;
    std::uint32_t size = 0, offset = 0;
  };
  // Some rows sit right at a limit. An offset printed as -4 reads back as 2^32 - 4 = 0xFFFFFFFC,
  // while 2147483648 is one more than a signed 32-bit number holds and makes the whole line stray.
  // A callback value may fill eight hex digits but not nine, and 0xdeadbeef stays positive in the
  // 64-bit value. The digest near misses have 31 and 33 digits.
  const Case cases[] = {
      {"Stress tests starting in 10 seconds", LineKind::kStartBanner},
      {"(doSleep) Sleeping for 10 seconds.", LineKind::kSleeping, 10},
      {"(doSleep) Sleeping for 2 seconds.\r", LineKind::kSleeping, 2},
      {"(doSleep) Done sleeping.", LineKind::kDoneSleeping},
      {"(doSleep) Error: can't create timer (-1)", LineKind::kTimerError, -1},
      {"Can't create reply queue - exit", LineKind::kReplyQueueError},
      {"Can't create sleep queue - exit", LineKind::kSleepQueueError},
      {"*** Enabling AHB IO MEM ***", LineKind::kAhbEnable},
      {"(DVDLowInit) TARN_Open succeeded", LineKind::kOpenSucceeded},
      {"() Error: pathname does not exist", LineKind::kOpenNoPath},
      {"(main) Error: connection limit has been reached", LineKind::kOpenLimit},
      {"(main) Error: calling thread lacks permission", LineKind::kOpenPermission},
      {"(main) Error: TARN_Open failed (-2)", LineKind::kOpenFailed, -2},
      {"ERROR - Command timed out", LineKind::kCommandTimedOut},
      {"ERROR - Command had an error", LineKind::kCommandError},
      {"ERROR - Command could not be sent (-4)", LineKind::kCommandNotSent, -4},
      {"Read Disk ID FAILED - exiting!!!", LineKind::kDiscIdFailed},
      {"Read Disk ID FAILED - exiting!!!kernel: thread 0 ended", LineKind::kDiscIdFailed},
      {"Iteration 0: Reading 393440 bytes from offset 739980", LineKind::kIteration, 0, 393440,
       739980},
      {"Iteration 9999: Reading 323680 bytes from offset 46362300", LineKind::kIteration, 9999,
       323680, 46362300},
      // An unsigned value beyond 2^31 comes out signed; it is read back unsigned.
      {"Iteration 7: Reading 32 bytes from offset -4", LineKind::kIteration, 7, 32, 0xFFFFFFFC},
      {"(Error: disk section not a multiple of 32", LineKind::kSectionWarning},
      {"Error: disk offset is not word aligned", LineKind::kOffsetWarning},
      {"Error: length is not a multiple of 32", LineKind::kLengthWarning},
      {"Receive error on replyQueue", LineKind::kReceiveError},
      {"ERROR - Unknown callback value 0x0", LineKind::kUnknownCallback, 0},
      {"ERROR - Unknown callback value 0xdeadbeef", LineKind::kUnknownCallback, 0xdeadbeef},
      {"ERROR - Read command timed out", LineKind::kReadTimedOut},
      {"ERROR - Read command had an error", LineKind::kReadError},
      {"ERROR - Read command could not be sent (-1)", LineKind::kReadNotSent, -1},
      {"Running RNG forward.", LineKind::kRunningRng},
      {"Generating random sequence", LineKind::kGeneratingSequence},
      {"(fillBufWithRandom) Error: numBytes is not a multiple of 4", LineKind::kFillBufError},
      {"Strings matched", LineKind::kStringsMatched},
      {"Strings differ\r", LineKind::kStringsDiffer},
      {"(dvd_main) Exiting normally (PASSED)", LineKind::kPassed},
      {"do_read_stress failed", LineKind::kStressFailed},
      {"exit(0) called", LineKind::kExitCalled, 0},
      {"exit(-3) called", LineKind::kExitCalled, -3},
      // Near misses are stray lines.
      {"", LineKind::kUnknown},
      {"Strings matched ", LineKind::kUnknown},
      {" Strings matched", LineKind::kUnknown},
      {"Iteration x: Reading 1 bytes from offset 2", LineKind::kUnknown},
      {"Iteration 1: Reading 1 bytes from offset", LineKind::kUnknown},
      {"Iteration 1: Reading 99999999999 bytes from offset 2", LineKind::kUnknown},
      {"Iteration 1: Reading 1 bytes from offset 2147483648", LineKind::kUnknown},
      {"ERROR - Unknown callback value 0x", LineKind::kUnknown},
      {"ERROR - Unknown callback value 0x123456789", LineKind::kUnknown},
      {"ERROR - Unknown callback value 0xDEAD", LineKind::kUnknown},
      {"(main) Error: TARN_Open failed ()", LineKind::kUnknown},
      {"exit(0) called!", LineKind::kUnknown},
      {"Disk MD5 Sum: b8a95499f3f09d6b19ade058b64c5db", LineKind::kUnknown},
      {"Disk MD5 Sum: b8a95499f3f09d6b19ade058b64c5db00", LineKind::kUnknown},
      {"Rand MD5 Sum: B8A95499F3F09D6B19ADE058B64C5DB0", LineKind::kUnknown},
      {"\xff\xfe garbage", LineKind::kUnknown},
  };
  for (const Case& c : cases) {
    const LogLine got = classify_line(c.line);
    EXPECT_EQ(got.kind, c.kind) << '"' << c.line << '"' << " -> " << kind_name(got.kind);
    // With the wrong kind the fields mean something else, so comparing them would only add noise
    // to the first failure.
    if (got.kind != c.kind) continue;
    // This runs for stray lines too, so a line that fails halfway must not leave numbers behind:
    // "Iteration 1: Reading 1 bytes from offset" has to come back with value and size 0.
    EXPECT_EQ(got.value, c.value) << c.line;
    EXPECT_EQ(got.size, c.size) << c.line;
    EXPECT_EQ(got.offset, c.offset) << c.line;
    // The device prints every accepted line exactly as format_line does.
    std::string_view own = c.line;
    while (!own.empty() && own.back() == '\r') own.remove_suffix(1);
    // This message is accepted even when other output is glued to its end. Its own text is 32
    // characters long, so "kernel: thread 0 ended" is cut off before the comparison.
    if (got.kind == LineKind::kDiscIdFailed) own = own.substr(0, 32);
    if (got.kind != LineKind::kUnknown) {
      EXPECT_EQ(format_line(got), own);
      // The uncut line goes in here, so in_own_form has to accept a trailing '\r' and the text
      // glued to the disc-ID failure.
      EXPECT_TRUE(in_own_form(got, c.line)) << c.line;
    }
  }
}

// Reading and printing back drops leading zeros and the sign of -0, for example 0042 becomes 42.
// That difference is how in_own_form can tell such a line from one the device printed.
TEST(FormatLine, TheDevicesFormOfTolerantlyReadLines) {
  // classify_line reads these; the device never prints them so.
  const std::pair<const char*, const char*> cases[] = {
      {"Iteration 0042: Reading 32 bytes from offset 0",
       "Iteration 42: Reading 32 bytes from offset 0"},
      {"Iteration -0: Reading 032 bytes from offset 00",
       "Iteration 0: Reading 32 bytes from offset 0"},
      {"ERROR - Unknown callback value 0x00ff", "ERROR - Unknown callback value 0xff"},
      {"exit(-0) called", "exit(0) called"},
  };
  for (const auto& [read, own] : cases) {
    EXPECT_EQ(format_line(classify_line(read)), own) << read;
    EXPECT_FALSE(in_own_form(classify_line(read), read)) << read;
    // The fields come from the tolerant text but are held against the device's text, so the answer
    // depends on the fields and the text given, not on where the fields were read.
    EXPECT_TRUE(in_own_form(classify_line(read), own)) << own;
  }
  // A default LogLine stands for no printable line, so it formats to nothing.
  EXPECT_EQ(format_line(LogLine{}), "");
}

// Digest lines have their own test because the table above has no digest column.
TEST(ClassifyLine, DigestLines) {
  const auto want = parse_hex_digest(kDigestHex);
  // An assertion rather than an expectation, since the loop below dereferences the result.
  ASSERT_TRUE(want);
  for (auto [prefix, kind] : {std::pair{"Disk MD5 Sum: ", LineKind::kDiskDigest},
                              std::pair{"Rand MD5 Sum: ", LineKind::kRandDigest}}) {
    // The '\r' must be dropped before the digits are counted, or it would make a 33rd character
    // and the line would be stray.
    const LogLine got = classify_line(std::string(prefix) + kDigestHex + "\r");
    EXPECT_EQ(got.kind, kind);
    EXPECT_EQ(got.digest, *want);
  }
}

TEST(ClassifyLine, NamesAreDistinct) {
  std::vector<std::string_view> seen;
  // The casts rely on the kinds being numbered from 1 without gaps and on kExitCalled being the
  // last. A kind added after it would go unchecked here until this bound is moved.
  for (int k = 1; k <= static_cast<int>(LineKind::kExitCalled); ++k) {
    const std::string_view name = kind_name(static_cast<LineKind>(k));
    EXPECT_NE(name, "unknown") << k;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), name), 0) << name;
    seen.push_back(name);
    EXPECT_FALSE(kind_format(static_cast<LineKind>(k)).empty()) << name;
  }
}

std::vector<std::string> split(const std::vector<std::string>& pieces) {
  std::vector<std::string> lines;
  LineSplitter splitter;
  // The callback gets a view, so each line is copied into a string that outlives the local
  // splitter.
  auto take = [&](std::string_view l) { lines.emplace_back(l); };
  for (const std::string& p : pieces) splitter.feed(p, take);
  // Delivers a last line that has no line end; without it {"last\r"} would give no lines.
  splitter.finish(take);
  return lines;
}

// A line end may be cut between pieces: "c\r" followed by "\nd" ends one line, not two, and an
// empty piece ends nothing. Two bare newlines are two empty lines, but a lone '\r' left at the end
// is not a line.
TEST(LineSplitter, PiecesAndLineEnds) {
  struct Case {
    std::vector<std::string> pieces;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{"a\nb\n"}, {"a", "b"}},
      {{"a\r\nb\r\n"}, {"a", "b"}},
      {{"ab", "c\r", "\nd", "", "e\n"}, {"abc", "de"}},
      {{"\n\n"}, {"", ""}},
      {{"x\n", "Read Disk ID FAILED", " - exiting!!!"}, {"x", "Read Disk ID FAILED - exiting!!!"}},
      {{"last\r"}, {"last"}},
      {{"a\n", "\r"}, {"a"}},
      {{}, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(split(c.pieces), c.lines) << ::testing::PrintToString(c.pieces);
}

TEST(LineSplitter, BatchesOfFifteenRebuildTheLog) {
  // Three matching iterations and a failing fourth, hence four digests. The two-byte line ends
  // give the 15-byte cuts a chance to fall between '\r' and '\n'.
  const std::string log = synthesize_log({.matched = 3, .failing = true, .crlf = true},
                                         std::vector<Digest>(4, *parse_hex_digest(kDigestHex)));
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < log.size(); at += 15) pieces.push_back(log.substr(at, 15));
  std::vector<std::string> whole;
  LineSplitter s;
  // There is no finish here, although split calls it. Equal results therefore also show that
  // finish adds no extra line when nothing is pending.
  s.feed(log, [&](std::string_view l) { whole.emplace_back(l); });
  EXPECT_EQ(split(pieces), whole);
  EXPECT_EQ(whole.back(), "do_read_stress failed");
  EXPECT_TRUE(s.pending().empty());
}

TEST(LogKinds, VerdictsAndTheEndOfTheRun) {
  // In these rows a kind that ends the run also carries a verdict, but a verdict does not imply
  // the end, so the two are checked separately.
  struct Case {
    LineKind kind;
    Verdict verdict;
    bool ends;
  };
  const Case cases[] = {
      {LineKind::kPassed, Verdict::kPassed, true},
      {LineKind::kStressFailed, Verdict::kFailed, true},
      {LineKind::kDiscIdFailed, Verdict::kFailed, true},
      {LineKind::kOpenPermission, Verdict::kFailed, true},
      {LineKind::kSleepQueueError, Verdict::kFailed, true},
      {LineKind::kFillBufError, Verdict::kFailed, true},
      // A mismatch fails the test, but "do_read_stress failed" still follows.
      {LineKind::kStringsDiffer, Verdict::kFailed, false},
      // Errors the program recovers from or reports on the way, and the exit.
      {LineKind::kTimerError, Verdict::kNone, false},
      {LineKind::kCommandTimedOut, Verdict::kNone, false},
      {LineKind::kReadError, Verdict::kNone, false},
      {LineKind::kStringsMatched, Verdict::kNone, false},
      {LineKind::kExitCalled, Verdict::kNone, false},
      {LineKind::kUnknown, Verdict::kNone, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(verdict_of(c.kind), c.verdict) << kind_name(c.kind);
    EXPECT_EQ(ends_run(c.kind), c.ends) << kind_name(c.kind);
  }
}

// A snapshot of the follower after the whole text. The iteration is -1 until an iteration line has
// been read, and decided_by stays kUnknown as long as the verdict is kNone.
struct Progress {
  std::int32_t iteration;
  std::uint32_t matched;
  Verdict verdict;
  LineKind decided_by;
  Phase phase;
  bool seen;
};

Progress follow(const std::string& text) {
  LogFollower f;
  LineSplitter s;
  auto take = [&](std::string_view l) { f.accept(classify_line(l)); };
  s.feed(text, take);
  // The disc-ID failure case ends without a newline; only this call passes that line to the
  // follower, and the verdict depends on it.
  s.finish(take);
  return {f.iteration(), f.matched(), f.verdict(), f.decided_by(), f.phase(), f.seen_test_line()};
}

TEST(LogFollower, RunsAndTheirVerdicts) {
  // Six digests are enough for every synthesized log below, the longest of which has five
  // iterations.
  const std::vector<Digest> digests(6, *parse_hex_digest(kDigestHex));
  const std::string start =
      "Stress tests starting in 10 seconds\n(doSleep) Sleeping for 10 seconds.\n(doSleep) Done "
      "sleeping.\n"
      "*** Enabling AHB IO MEM ***\n";
  struct Case {
    const char* name;
    std::string text;
    Progress want;
  };
  // Iterations count from 0, so five matches leave the follower at iteration 4. In the mismatch
  // case iterations 0 and 1 match and iteration 2 differs, giving iteration 2 with 2 matches. The
  // first deciding line is kept: "do_read_stress failed" still follows the mismatch, yet
  // decided_by remains kStringsDiffer, and a later PASSED line ends the run without changing the
  // failure.
  const Case cases[] = {
      {"nothing of the test",
       "hello\nworld",
       {-1, 0, Verdict::kNone, LineKind::kUnknown, Phase::kStartup, false}},
      {"queue error",
       "Can't create reply queue - exit\n",
       {-1, 0, Verdict::kFailed, LineKind::kReplyQueueError, Phase::kEnded, true}},
      {"open error",
       start + "() Error: pathname does not exist\n",
       {-1, 0, Verdict::kFailed, LineKind::kOpenNoPath, Phase::kEnded, true}},
      {"waiting for the disc ID",
       start + "(DVDLowInit) TARN_Open succeeded\n",
       {-1, 0, Verdict::kNone, LineKind::kUnknown, Phase::kDiscId, true}},
      {"disc-ID failure without a line end",
       start + "(DVDLowInit) TARN_Open succeeded\nERROR - Command timed out\nRead Disk ID FAILED - "
               "exiting!!!",
       {-1, 0, Verdict::kFailed, LineKind::kDiscIdFailed, Phase::kEnded, true}},
      {"mid-run",
       synthesize_log({.matched = 5, .verdict = false}, digests),
       {4, 5, Verdict::kNone, LineKind::kUnknown, Phase::kStress, true}},
      {"mismatch",
       synthesize_log({.matched = 2, .failing = true}, digests),
       {2, 2, Verdict::kFailed, LineKind::kStringsDiffer, Phase::kEnded, true}},
      {"passed",
       synthesize_log({.matched = 3}, digests),
       {2, 3, Verdict::kPassed, LineKind::kPassed, Phase::kEnded, true}},
      {"a failure sticks",
       "Strings differ\n(dvd_main) Exiting normally (PASSED)\n",
       {-1, 0, Verdict::kFailed, LineKind::kStringsDiffer, Phase::kEnded, true}},
  };
  // Fields are compared one at a time so that a failure shows which of them is wrong.
  for (const Case& c : cases) {
    const Progress got = follow(c.text);
    EXPECT_EQ(got.iteration, c.want.iteration) << c.name;
    EXPECT_EQ(got.matched, c.want.matched) << c.name;
    EXPECT_EQ(got.verdict, c.want.verdict) << c.name;
    EXPECT_EQ(got.decided_by, c.want.decided_by) << c.name;
    EXPECT_EQ(got.phase, c.want.phase) << c.name;
    EXPECT_EQ(got.seen, c.want.seen) << c.name;
  }
}

}  // namespace
}  // namespace tarn::reference

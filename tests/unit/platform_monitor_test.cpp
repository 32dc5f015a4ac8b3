// The run monitor: how the test's console log and the end of the run decide
// the exit status, and the stop after the requested matched iterations.
#include <fmt/format.h>

#include <csignal>
#include <nlohmann/json.hpp>

#include "sim/front_end/report.h"
#include "sim/platform/progress_text.h"
#include "tests/unit/platform_fixture.h"

namespace tarn::platform::testing {
namespace {

// Console text as the program's printf sends it: batches of at most 15
// characters, cutting lines anywhere.
bool send(Device& d, std::string_view text) {
  // Sticky: it stays true once one batch has asked for a stop, so the caller learns of a stop
  // anywhere in the text. Empty text sends no batch and gives false.
  bool stop = false;
  // The print stands left of the ||, so every batch is still sent after a stop; with the operands
  // swapped the rest of the text would be skipped. A text of 40 characters goes out as 15, 15 and
  // 10.
  for (size_t i = 0; i < text.size(); i += 15) stop = d.print(text.substr(i, 15)).stop || stop;
  return stop;
}

// What the test prints before its first iteration. This much already counts as a test log: the
// cpu_fault case sends it alone and expects "test unfinished", not "no test log".
constexpr const char* kStart =
    "Stress tests starting in 10 seconds\n(doSleep) Sleeping for 10 seconds.\n"
    "(doSleep) Done sleeping.\n*** Enabling AHB IO MEM ***\n(DVDLowInit) TARN_Open succeeded\n";
// One complete matched iteration. Text follows the matched line, so a run that stops at the match
// still gets further batches from send.
constexpr const char* kMatch =
    "Iteration 0: Reading 393440 bytes from offset 739980\nRunning RNG forward.\n"
    "Generating random sequence\nDisk MD5 Sum: b8a95499f3f09d6b19ade058b64c5db0\n"
    "Rand MD5 Sum: b8a95499f3f09d6b19ade058b64c5db0\nStrings matched\n"
    "(doSleep) Sleeping for 2 seconds.\n(doSleep) Done sleeping.\n";
// Numbered as iteration 1, so it belongs after kMatch. It holds both a read error and differing
// sums, and the table expects the reason strings-differ for it.
constexpr const char* kDiffer =
    "Iteration 1: Reading 222752 bytes from offset 9096480\n"
    "ERROR - Read command had an error\nRunning RNG forward.\nGenerating random sequence\n"
    "Disk MD5 Sum: 00000000000000000000000000000000\n"
    "Rand MD5 Sum: 11111111111111111111111111111111\nStrings differ\n";

// The line that turns an undecided log into a passed one when the program itself ends the run.
constexpr const char* kPassed = "(dvd_main) Exiting normally (PASSED)\n";

// Every way a run can end, after each kind of log: the exit status follows
// the end, then the log; the report's verdict is the program's own (none when
// its log decided nothing), and the summary says the same.
struct EndCase {
  // Serves as the gtest parameter name and as part of the report's file name, so it must be unique
  // in the table and hold only letters, digits and underscores.
  const char* name;
  std::string text;
  RunEnd end;
  // Read only for the ends passed to end_by_cpu; the other ends ignore it.
  int32_t detail;  // main's result, the signal
  int status;
  // As the report spells it: "none" stands for a log that decided nothing, not for a missing key.
  const char* verdict;
  const char* summary;  // what follows "run ended: END; "
};

class RunEnds : public ::testing::TestWithParam<EndCase> {};

// Brings a fresh device to the wanted end, then checks that the exit status, the summary on the
// status sink and the JSON report tell the same story.
TEST_P(RunEnds, StatusVerdictAndSummaryAgree) {
  const EndCase& c = GetParam();
  RunOptions o;
  o.report_path = temp_path(std::string("ends_") + c.name + ".json");
  // Set for this end alone: kMatch is part of most logs here, and a target of 1 would end those
  // runs at the match instead of at the end under test.
  if (c.end == RunEnd::kIterationsReached) o.iterations = 1;
  Device d(o);
  ASSERT_TRUE(d.platform) << d.error;
  // The result is not needed: the iterations-reached case stops inside this call, and the end is
  // checked below.
  send(d, c.text);
  switch (c.end) {
    case RunEnd::kThreadEnded:
      d.call(TARN_CALL_DestroyThread, {0, 0});
      break;
    case RunEnd::kDeadlock:
      // The queue must exist, since receiving on an unknown one gives an error result and the run
      // goes on. With no timer pending, the receive is then a deadlock at once.
      d.call(TARN_CALL_CreateMessageQueue, {kReplyBuf, 8});
      d.receive(0);
      break;
    case RunEnd::kIterationsReached:
      break;  // the matched iteration ended it
    default:
      d.platform->end_by_cpu(c.end, c.detail, "");
  }
  // Fatal on purpose: with another end, the status, summary and verdict below would be compared
  // with the wrong row.
  ASSERT_EQ(d.platform->end(), c.end);
  EXPECT_EQ(d.finish({}), c.status);
  // The closing "; " makes the outcome match as a whole field, not as the beginning of a longer
  // one.
  const std::string summary = fmt::format("run ended: {}; {}; ", run_end_name(c.end), c.summary);
  EXPECT_NE(d.status_sink.said.find(summary), std::string::npos) << d.status_sink.said;
  const nlohmann::json report = nlohmann::json::parse(read_file(o.report_path));
  // The fallback "" is no verdict in the table, so a report without the key fails here.
  EXPECT_EQ(report.value("verdict", ""), c.verdict);
  EXPECT_EQ(report.value("exit_status", -1), c.status);
  EXPECT_EQ(report.value("passed", !c.status), c.status == 0);
}

// One match but no closing verdict, so the end of the run alone decides the status.
const std::string kUndecided = std::string(kStart) + kMatch;
const std::string kFailedLog = std::string(kStart) + kMatch + kDiffer + "do_read_stress failed\n";
const std::string kPassedLog = std::string(kStart) + kMatch + kPassed;

// With a test log, main returning 0 can still give status 1; without one, main's result is the
// status, so 3 gives 3.
INSTANTIATE_TEST_SUITE_P(
    Table, RunEnds,
    ::testing::Values(
        // The program ends the run: its log decides; no verdict is a failure.
        EndCase{"passed", kPassedLog, RunEnd::kThreadEnded, 0, 0, "passed", "test passed"},
        EndCase{"mismatch", kFailedLog, RunEnd::kThreadEnded, 0, 1, "failed",
                "test failed (strings-differ)"},
        EndCase{"no_verdict", kUndecided, RunEnd::kThreadEnded, 0, 1, "none",
                "test ended without a verdict"},
        EndCase{"main_returns_without_verdict", kUndecided, RunEnd::kMainReturned, 0, 1, "none",
                "test ended without a verdict"},
        // The only test text is the unterminated message: the pending partial line counts.
        EndCase{"disc_id_failed_without_line_end", "Read Disk ID FAILED - exiting!!!",
                RunEnd::kThreadEnded, 0, 1, "failed", "test failed (disc-id-failed)"},
        EndCase{"reply_queue_only_line", "Can't create reply queue - exit\n", RunEnd::kThreadEnded,
                0, 1, "failed", "test failed (reply-queue-error)"},
        EndCase{"open_error_main_returns_0",
                "Stress tests starting in 10 seconds\n() Error: pathname does not exist\n",
                RunEnd::kMainReturned, 0, 1, "failed", "test failed (open-no-path)"},
        EndCase{"iterations_reached", kUndecided, RunEnd::kIterationsReached, 0, 0, "passed",
                "test passed"},
        // An image without the test's log: main's result, or 0.
        EndCase{"foreign_thread_ends", "hello\n", RunEnd::kThreadEnded, 0, 0, "none",
                "no test log"},
        EndCase{"foreign_main_result", "hello\n", RunEnd::kMainReturned, 3, 3, "none",
                "no test log"},
        EndCase{"foreign_quiet_main_0", "", RunEnd::kMainReturned, 0, 0, "none", "no test log"},
        // Cut short before the log decided: the end's status, no verdict.
        EndCase{"deadlock", kUndecided, RunEnd::kDeadlock, 0, kExitDeadlock, "none",
                "test unfinished"},
        EndCase{"protocol_violation", kUndecided, RunEnd::kProtocolViolation, 0, kExitProtocol,
                "none", "test unfinished"},
        EndCase{"window_store", kUndecided, RunEnd::kWindowStore, 0, kExitWindowStore, "none",
                "test unfinished"},
        EndCase{"cpu_fault", std::string(kStart), RunEnd::kCpuFault, 0, kExitCpuFault, "none",
                "test unfinished"},
        EndCase{"instruction_limit", kUndecided, RunEnd::kInstructionLimit, 0,
                kExitInstructionLimit, "none", "test unfinished"},
        EndCase{"watchdog", kUndecided, RunEnd::kWatchdog, 0, kExitWatchdog, "none",
                "test unfinished"},
        EndCase{"interrupted", kUndecided, RunEnd::kInterrupted, SIGINT, kExitInterrupted, "none",
                "test unfinished"},
        EndCase{"terminated", kUndecided, RunEnd::kInterrupted, SIGTERM, kExitTerminated, "none",
                "test unfinished"},
        EndCase{"killed_by_gdb", kUndecided, RunEnd::kKilled, 0, kExitKilled, "none",
                "test unfinished"},
        EndCase{"output_failed", kUndecided, RunEnd::kOutputFailed, 0, kExitIoErr, "none",
                "test unfinished"},
        EndCase{"killed_before_the_log", "", RunEnd::kKilled, 0, kExitKilled, "none",
                "no test log"},
        // A verdict given stands; the end still sets the status.
        EndCase{"window_store_after_pass", kPassedLog, RunEnd::kWindowStore, 0, kExitWindowStore,
                "passed", "test passed"},
        EndCase{"killed_after_failure", kFailedLog, RunEnd::kKilled, 0, kExitKilled, "failed",
                "test failed (strings-differ)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Monitor, StopsOnTheBatchThatCompletesTheNthMatch) {
  RunOptions o;
  o.iterations = 2;
  o.report_path = temp_path("monitor.json");
  Device d(o);
  ASSERT_TRUE(d.platform) << d.error;
  // One match of two, with the second iteration only announced.
  EXPECT_FALSE(
      send(d, std::string(kStart) + kMatch + "Iteration 1: Reading 32 bytes from offset 4\n"));
  // An unfinished line is not yet a match.
  EXPECT_FALSE(d.print("Strings matc").stop);
  // The line end in this batch completes the second match; the start of the next line behind it
  // does not delay the stop.
  EXPECT_TRUE(d.print("hed\n(doSl").stop);
  EXPECT_EQ(d.platform->end(), RunEnd::kIterationsReached);
  EXPECT_TRUE(d.call(TARN_CALL_CreateTimer, {1, 0, 0, 0}).stop);  // nothing runs after the end
  // Reaching the target counts as success without the program's own PASSED line.
  EXPECT_EQ(d.finish({}), 0);
  const std::string report = read_file(o.report_path);
  // Searched as text, so these checks depend on the report's spacing after the colon.
  EXPECT_NE(report.find("\"end\": \"iterations-reached\""), std::string::npos) << report;
  EXPECT_NE(report.find("\"matched\": 2"), std::string::npos) << report;
  EXPECT_NE(report.find("\"seen\": 2"), std::string::npos) << report;
  std::remove(o.report_path.c_str());
}

TEST(Monitor, AMismatchBeforeTheNthMatchIsAFailure) {
  RunOptions o;
  o.iterations = 2;
  Device d(o);
  ASSERT_TRUE(d.platform) << d.error;
  // The match count stays at 1 of 2, so nothing stops the run and the program has to end it
  // itself.
  EXPECT_FALSE(send(d, std::string(kStart) + kMatch + kDiffer + "do_read_stress failed\n"));
  d.call(TARN_CALL_DestroyThread, {0, 0});
  EXPECT_EQ(d.finish({}), 1);
}

// The progress line's text: figures as fio shows them, and fields dropped
// from the right, never cut mid-field, so it fits the terminal.
TEST(ProgressText, FiguresAndWidth) {
  // 150 in 10 s is 15.0/s, and the 150 left take 10 s more. The 310.5 s of device time show as
  // 0:05:10, the fraction dropped.
  const ProgressFigures half{.done = 150, .total = 300, .running_s = 10, .device_us = 310'500'000};
  // 9999 in 3600 s is 2.78/s, shown as 2.8; the one left takes under a second, so the ETA reads
  // 0:00:00.
  const ProgressFigures full{.done = 9999, .total = 10000, .running_s = 3600, .device_us = 0};
  const struct {
    const char* name;
    ProgressFigures f;
    // Terminal columns; 0 sets no limit and gives the full text.
    std::size_t width;
    // The full half-way text has 61 characters: it fits at width 62 but not at 61. In the last
    // row, 9999 iterations at 2 s each are 19998 s, or 5:33:18.
    std::string text;
  } cases[] = {
      {"half way", half, 0, "150/300 iterations   50%  15.0/s  ETA 0:00:10  device 0:05:10"},
      {"fits exactly short of the width", half, 62,
       "150/300 iterations   50%  15.0/s  ETA 0:00:10  device 0:05:10"},
      {"one column less drops the device time", half, 61,
       "150/300 iterations   50%  15.0/s  ETA 0:00:10"},
      {"40 columns", half, 40, "150/300 iterations   50%  15.0/s"},
      {"narrower than the first field", half, 8, "150/300"},
      {"99.99% is not 100%", full, 0,
       "9999/10000 iterations   99%  2.8/s  ETA 0:00:00  device 0:00:00"},
      {"nothing done yet",
       {.done = 0, .total = 10000, .running_s = 5},
       0,
       "0/10000 iterations    0%  -/s  ETA -:--:--  device 0:00:00"},
      {"held by the debugger",
       {.done = 3, .total = 10, .running_s = 1, .device_us = 16'000'000, .stopped = true},
       0,
       "3/10 iterations   30%  stopped in the debugger  device 0:00:16"},
      {"ETA in hours",
       {.done = 1, .total = 10000, .running_s = 2},
       0,
       "1/10000 iterations    0%  0.5/s  ETA 5:33:18  device 0:00:00"},
  };
  for (const auto& c : cases) {
    const std::string text = progress_text(c.f, c.width);
    EXPECT_EQ(text, c.text) << c.name;
    if (c.width) {
      // Strictly less, so one column stays free.
      EXPECT_LT(text.size(), c.width) << c.name;
    }
  }
}

}  // namespace
}  // namespace tarn::platform::testing

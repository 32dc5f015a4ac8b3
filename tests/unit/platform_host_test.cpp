// The model's host seams: real-time pacing, the console's echo, the
// terminal, the status (progress line and messages), the stop request and
// the wall clock reach the model only through what the front end gives it,
// here recording fakes.
#include <fmt/format.h>

#include <csignal>

#include "tests/unit/platform_fixture.h"

namespace tarn::platform::testing {
namespace {

struct RecordingPacer final : Pacer {
  void wait_until(uint64_t us) override { waits.push_back(us); }
  std::vector<uint64_t> waits;
};

struct RecordingSink final : TextSink {
  void write(std::string_view t) override {
    if (fail) error = "standard output: write failed: No space left on device";
    text += t;
  }
  void flush() override { ++flushes; }
  std::string failure() const override { return error; }
  bool close() override {
    ++closes;
    return error.empty();
  }
  bool fail = false;
  std::string text, error;
  int flushes = 0, closes = 0;
};

RunOptions plain() {
  RunOptions o;
  o.progress = ProgressMode::kNever;
  return o;
}

TEST(PlatformHost, RealtimeHandsEveryAdvanceToThePacer) {
  for (const bool realtime : {false, true}) {
    RecordingPacer pacer;
    RunOptions o = plain();
    o.quiet = true;
    o.realtime = realtime;
    Device d(o, Host{&pacer, nullptr, {}});
    ASSERT_TRUE(d.platform) << d.error;
    d.k(TARN_CALL_CreateMessageQueue, {kReplyBuf, 8});
    d.k(TARN_CALL_CreateTimer, {1'000, 0, 0, 0});
    d.k(TARN_CALL_CreateTimer, {250'000, 0, 0, 0});
    d.receive(0);
    d.receive(0);
    EXPECT_EQ(d.platform->now_us(), 250'000u);
    const std::vector<uint64_t> paced{1'000, 250'000};
    EXPECT_EQ(pacer.waits, realtime ? paced : std::vector<uint64_t>()) << realtime;
  }
}

TEST(PlatformHost, ConsoleEchoGoesToTheGivenSink) {
  struct Case {
    bool quiet, realtime;
    std::string echoed;
    int flushes;
  };
  for (const Case& c : {Case{false, false, "ab\ncd", 0}, Case{false, true, "ab\ncd", 2},
                        Case{true, false, "", 0}}) {
    RecordingSink out;
    RunOptions o = plain();
    o.quiet = c.quiet;
    o.realtime = c.realtime;
    o.log_path = temp_path("echo.log");
    {
      Device d(o, Host{nullptr, &out, {}});
      ASSERT_TRUE(d.platform) << d.error;
      d.print("ab\n");
      d.print("cd");
      EXPECT_EQ(out.text, c.echoed) << c.quiet;
      EXPECT_EQ(out.flushes, c.flushes) << c.quiet;
      d.finish({});
      EXPECT_EQ(out.closes, c.quiet ? 0 : 1);
    }
    // The log takes the text whether or not it is echoed.
    EXPECT_EQ(read_file(o.log_path), "ab\ncd");
    std::remove(o.log_path.c_str());
  }
}

// A trace without a file goes to the host's sink for it, also one switched
// on during the run; its failure ends the run like the echo's.
TEST(PlatformHost, TraceWithoutAFileGoesToTheGivenSink) {
  for (const bool from_start : {true, false}) {
    RecordingSink err;
    RunOptions o = plain();
    o.quiet = true;
    if (from_start) o.trace = "kernel";
    Host host;
    host.trace_out = &err;
    Device d(o, host);
    ASSERT_TRUE(d.platform) << d.error;
    if (!from_start) {
      ASSERT_TRUE(d.platform->switch_trace("kernel", true));
    }
    d.k(TARN_CALL_CreateMessageQueue, {kReplyBuf, 8});
    EXPECT_TRUE(err.text.starts_with("t=0 kernel CreateMessageQueue")) << err.text;
    err.fail = true;
    d.k(TARN_CALL_CreateMessageQueue, {kSleepBuf, 2});
    EXPECT_TRUE(d.call(TARN_CALL_CreateTimer, {1, 0, 0, 0}).stop);
    EXPECT_EQ(d.platform->end(), RunEnd::kOutputFailed);
    EXPECT_EQ(d.finish({}), kExitIoErr);
    EXPECT_EQ(err.closes, 1);
  }
}

TEST(PlatformHost, FailedEchoEndsTheRunWithAnIoError) {
  RecordingSink out;
  out.fail = true;
  Device d(plain(), Host{nullptr, &out, {}});
  ASSERT_TRUE(d.platform) << d.error;
  // Seen at the next safe point, the next call.
  EXPECT_FALSE(d.print("text\n").stop);
  EXPECT_TRUE(d.print("more\n").stop);
  EXPECT_EQ(d.platform->end(), RunEnd::kOutputFailed);
  EXPECT_EQ(d.platform->exit_status(), kExitIoErr);
}

TEST(PlatformHost, TerminalDecidesProgressAndTheSummarysLineStart) {
  struct Case {
    Terminal terminal;
    bool progress_drawn;   // --progress=auto draws on a terminal only
    bool summary_newline;  // after a cut console line, when both are terminals
  };
  for (const Case& c : {Case{{}, false, false}, Case{{false, true, false}, true, false},
                        Case{{true, true, true}, true, true}}) {
    RecordingSink out;
    RunOptions o;
    Device d(o, Host{nullptr, &out, c.terminal});
    ASSERT_TRUE(d.platform) << d.error;
    d.print("line\n");
    EXPECT_EQ(d.status_sink.drawn.size(), c.progress_drawn ? 1u : 0u);
    d.print("cut");
    d.finish({});
    EXPECT_EQ(d.status_sink.said.starts_with("\n"), c.summary_newline) << d.status_sink.said;
    EXPECT_FALSE(d.status_sink.shown);
  }
}

// The progress line follows the console on a shared terminal: cleared as a
// line starts, drawn again with fresh figures once it ends, fitted to the
// terminal's width, and its rate leaves out the time held in the debugger.
TEST(PlatformHost, ProgressLineFollowsTheConsoleAndTheWallClock) {
  RecordingSink out;
  RunOptions o;
  o.iterations = 4;
  Device d(o, Host{nullptr, &out, {true, true, true}});
  ASSERT_TRUE(d.platform) << d.error;
  d.print("Iteration 0: Reading 4 bytes from offset 0\nStrings matched\n");
  ASSERT_EQ(d.status_sink.drawn.size(), 1u);
  EXPECT_EQ(d.status_sink.drawn.back(), "1/4 iterations   25%  -/s  ETA -:--:--  device 0:00:00");
  d.wall.advance(std::chrono::seconds(2));
  d.platform->debugger_stopped(true);
  EXPECT_EQ(d.status_sink.drawn.back(),
            "1/4 iterations   25%  stopped in the debugger  device 0:00:00");
  d.wall.advance(std::chrono::seconds(60));
  d.platform->debugger_stopped(false);
  d.status_sink.width = 33;
  d.print("Iteration 1: Reading 4 bytes from offset 0\nStrings ");
  EXPECT_EQ(d.status_sink.clears, 1) << "cleared as the console line starts";
  EXPECT_FALSE(d.status_sink.shown);
  d.print("matched\n");
  EXPECT_EQ(d.status_sink.clears, 1) << "not again within the line";
  EXPECT_EQ(d.status_sink.drawn.back(), "2/4 iterations   50%  1.0/s");
  d.finish({});
  EXPECT_FALSE(d.status_sink.shown);
}

// A stop request ends the run at the next safe point between console lines,
// as interrupted by that signal.
TEST(PlatformHost, StopRequestEndsTheRunBetweenLines) {
  Device d;
  ASSERT_TRUE(d.platform) << d.error;
  EXPECT_FALSE(d.print("half a").stop);
  d.stop.signal = SIGTERM;
  EXPECT_FALSE(d.print(" line").stop) << "not in the middle of a line";
  EXPECT_FALSE(d.print("\n").stop);
  EXPECT_TRUE(d.call(TARN_CALL_CreateTimer, {1, 0, 0, 0}).stop);
  EXPECT_EQ(d.platform->end(), RunEnd::kInterrupted);
  EXPECT_EQ(d.finish({}), kExitTerminated);
  EXPECT_TRUE(
      d.status_sink.said.starts_with("interrupted by SIGTERM at t=0\nrun ended: interrupted;"))
      << d.status_sink.said;
}

// The summary's host time is the wall clock's; a standard error closed from
// the start, or failing, makes the status 74, and only the closed one is
// known in time for the report.
TEST(PlatformHost, SummaryTimeAndAFailingStatusSink) {
  struct Case {
    bool closed, write_fails;
    int report_status, status;
  };
  for (const Case& c : {Case{false, false, 0, 0}, Case{true, false, kExitIoErr, kExitIoErr},
                        Case{false, true, 0, kExitIoErr}}) {
    RunOptions o;
    o.report_path = temp_path("status_sink.json");
    Device d(o);
    ASSERT_TRUE(d.platform) << d.error;
    d.status_sink.closed = c.closed;
    d.status_sink.write_fails = c.write_fails;
    d.wall.advance(std::chrono::milliseconds(2500));
    EXPECT_EQ(d.finish({}), c.status) << c.closed << c.write_fails;
    EXPECT_NE(d.status_sink.said.find("; host time 2.50 s;"), std::string::npos)
        << d.status_sink.said;
    EXPECT_NE(read_file(o.report_path).find(fmt::format("\"exit_status\": {}", c.report_status)),
              std::string::npos);
    std::remove(o.report_path.c_str());
  }
}

}  // namespace
}  // namespace tarn::platform::testing

// The model's host seams: real-time pacing, the console's echo and the
// terminal reach the model only through what the front end gives it, here
// recording fakes.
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

PlatformOptions plain() {
  PlatformOptions o;
  o.progress = ProgressMode::kNever;
  return o;
}

TEST(PlatformHost, RealtimeHandsEveryAdvanceToThePacer) {
  for (const bool realtime : {false, true}) {
    RecordingPacer pacer;
    PlatformOptions o = plain();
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
    PlatformOptions o = plain();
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
      d.platform->finish({});
      EXPECT_EQ(out.closes, c.quiet ? 0 : 1);
    }
    // The log takes the text whether or not it is echoed.
    EXPECT_EQ(read_file(o.log_path), "ab\ncd");
    std::remove(o.log_path.c_str());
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
    PlatformOptions o;
    Device d(o, Host{nullptr, &out, c.terminal});
    ASSERT_TRUE(d.platform) << d.error;
    ::testing::internal::CaptureStderr();
    d.print("line\n");
    const std::string progress = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(progress.find('\r') != std::string::npos, c.progress_drawn) << progress;
    ::testing::internal::CaptureStderr();
    d.print("cut");
    (void)::testing::internal::GetCapturedStderr();  // the progress line cleared
    ::testing::internal::CaptureStderr();
    d.platform->finish({});
    const std::string summary = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(summary.starts_with("\n"), c.summary_newline) << summary;
  }
}

}  // namespace
}  // namespace tarn::platform::testing

// The run monitor: how the test's console log and the end of the run decide
// the exit status, and the stop after the requested matched iterations.
#include "tests/unit/platform_fixture.h"

namespace tarn::platform::testing {
namespace {

// Console text as the program's printf sends it: batches of at most 15
// characters, cutting lines anywhere.
bool send(Device& d, std::string_view text) {
  bool stop = false;
  for (size_t i = 0; i < text.size(); i += 15) stop = d.print(text.substr(i, 15)).stop || stop;
  return stop;
}

constexpr const char* kStart =
    "Stress tests starting in 10 seconds\n(doSleep) Sleeping for 10 seconds.\n"
    "(doSleep) Done sleeping.\n*** Enabling AHB IO MEM ***\n(DVDLowInit) TARN_Open succeeded\n";
constexpr const char* kMatch =
    "Iteration 0: Reading 393440 bytes from offset 739980\nRunning RNG forward.\n"
    "Generating random sequence\nDisk MD5 Sum: b8a95499f3f09d6b19ade058b64c5db0\n"
    "Rand MD5 Sum: b8a95499f3f09d6b19ade058b64c5db0\nStrings matched\n"
    "(doSleep) Sleeping for 2 seconds.\n(doSleep) Done sleeping.\n";
constexpr const char* kDiffer =
    "Iteration 1: Reading 222752 bytes from offset 9096480\n"
    "ERROR - Read command had an error\nRunning RNG forward.\nGenerating random sequence\n"
    "Disk MD5 Sum: 00000000000000000000000000000000\n"
    "Rand MD5 Sum: 11111111111111111111111111111111\nStrings differ\n";

enum class End { kThread, kMain0, kMain3, kDeadlock, kWindowStore, kLimit };

struct StatusCase {
  const char* name;
  std::string text;
  End end;
  int status;
};

class MonitorStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(MonitorStatus, FollowsTheLog) {
  const StatusCase& c = GetParam();
  Device d;
  ASSERT_TRUE(d.platform) << d.error;
  send(d, c.text);
  switch (c.end) {
    case End::kThread:
      d.call(TARN_CALL_DestroyThread, {0, 0});
      break;
    case End::kMain0:
      d.platform->end_by_cpu(RunEnd::kMainReturned, 0, "");
      break;
    case End::kMain3:
      d.platform->end_by_cpu(RunEnd::kMainReturned, 3, "");
      break;
    case End::kDeadlock:
      d.call(TARN_CALL_CreateMessageQueue, {kReplyBuf, 8});
      d.receive(0);
      break;
    case End::kWindowStore:
      d.platform->end_by_cpu(RunEnd::kWindowStore, 0, "store into the window");
      break;
    case End::kLimit:
      d.platform->end_by_cpu(RunEnd::kInstructionLimit, 0, "limit");
      break;
  }
  EXPECT_EQ(d.platform->finish({}), c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Transcripts, MonitorStatus,
    ::testing::Values(
        StatusCase{"passed",
                   std::string(kStart) + kMatch + "(dvd_main) Exiting normally (PASSED)\n",
                   End::kThread, 0},
        StatusCase{"mismatch", std::string(kStart) + kMatch + kDiffer + "do_read_stress failed\n",
                   End::kThread, 1},
        // The only test text is the unterminated message: the pending partial line counts.
        StatusCase{"disc_id_failed_without_line_end", "Read Disk ID FAILED - exiting!!!",
                   End::kThread, 1},
        StatusCase{"reply_queue_only_line", "Can't create reply queue - exit\n", End::kThread, 1},
        StatusCase{"open_error_main_returns_0",
                   "Stress tests starting in 10 seconds\n() Error: pathname does not exist\n",
                   End::kMain0, 1},
        StatusCase{"no_verdict", std::string(kStart) + kMatch, End::kThread, 1},
        StatusCase{"foreign_image_thread_ends", "hello\n", End::kThread, 0},
        StatusCase{"foreign_image_main_result", "hello\n", End::kMain3, 3},
        StatusCase{"foreign_image_quiet_main_0", "", End::kMain0, 0},
        StatusCase{"deadlock_wins", std::string(kStart), End::kDeadlock, kExitDeadlock},
        StatusCase{"window_store_wins",
                   std::string(kStart) + kMatch + "(dvd_main) Exiting normally (PASSED)\n",
                   End::kWindowStore, kExitWindowStore},
        StatusCase{"limit_wins", std::string(kStart), End::kLimit, kExitInstructionLimit}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Monitor, StopsOnTheBatchThatCompletesTheNthMatch) {
  PlatformOptions o;
  o.iterations = 2;
  o.report_path = temp_path("monitor.json");
  Device d(o);
  ASSERT_TRUE(d.platform) << d.error;
  EXPECT_FALSE(
      send(d, std::string(kStart) + kMatch + "Iteration 1: Reading 32 bytes from offset 4\n"));
  EXPECT_FALSE(d.print("Strings matc").stop);
  EXPECT_TRUE(d.print("hed\n(doSl").stop);
  EXPECT_EQ(d.platform->end(), RunEnd::kIterationsReached);
  EXPECT_TRUE(d.call(TARN_CALL_CreateTimer, {1, 0, 0, 0}).stop);  // nothing runs after the end
  EXPECT_EQ(d.platform->finish({}), 0);
  const std::string report = read_file(o.report_path);
  EXPECT_NE(report.find("\"end\": \"iterations-reached\""), std::string::npos) << report;
  EXPECT_NE(report.find("\"matched\": 2"), std::string::npos) << report;
  EXPECT_NE(report.find("\"seen\": 2"), std::string::npos) << report;
  std::remove(o.report_path.c_str());
}

TEST(Monitor, AMismatchBeforeTheNthMatchIsAFailure) {
  PlatformOptions o;
  o.iterations = 2;
  Device d(o);
  ASSERT_TRUE(d.platform) << d.error;
  EXPECT_FALSE(send(d, std::string(kStart) + kMatch + kDiffer + "do_read_stress failed\n"));
  d.call(TARN_CALL_DestroyThread, {0, 0});
  EXPECT_EQ(d.platform->finish({}), 1);
}

}  // namespace
}  // namespace tarn::platform::testing

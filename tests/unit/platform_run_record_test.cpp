// The run's bookkeeping on its own: the first end reported wins, and the
// exit status follows from that end (the log's verdict aside).
#include <gtest/gtest.h>

#include <csignal>

#include "sim/platform/run_record.h"
#include "tests/unit/fake_host.h"

namespace tarn::platform {
namespace {

struct Record {
  Record() : run(nullptr, false), console(run), record(options(), host(), run, console) {}
  Host host() {
    Host h;
    h.status = &status;
    return h;
  }
  static PlatformOptions options() {
    PlatformOptions o;
    o.quiet = true;
    o.progress = ProgressMode::kNever;
    return o;
  }
  testing::RecordingStatus status;
  RunContext run;
  Console console;
  RunRecord record;
};

TEST(RunRecord, TheFirstEndWins) {
  Record r;
  EXPECT_FALSE(r.record.must_stop());
  r.record.end_run(RunEnd::kWindowStore, 0, "store into the window");
  // Later ends, from the kernel or the CPU, change nothing but still stop the CPU.
  const CallResult later = r.record.stop(RunEnd::kDeadlock, "deadlock on queue 0");
  EXPECT_TRUE(later.stop);
  EXPECT_EQ(static_cast<int32_t>(later.value), kErrInvalid);
  r.record.end_run(RunEnd::kMainReturned, 3, "");
  EXPECT_TRUE(r.record.must_stop());
  EXPECT_EQ(r.record.end(), RunEnd::kWindowStore);
  EXPECT_EQ(r.record.exit_status(), kExitWindowStore);

  const RunFacts facts = r.record.finish({});
  EXPECT_EQ(facts.end, RunEnd::kWindowStore);
  EXPECT_EQ(facts.diagnosis, "store into the window");
  EXPECT_EQ(facts.exit_status, kExitWindowStore);
  // The diagnosis and the summary are the front end's to say.
  EXPECT_EQ(r.status.said, "");
}

TEST(RunRecord, ExitStatusFollowsTheEnd) {
  struct Case {
    RunEnd end;
    int32_t detail;
    int status;
  };
  for (const Case& c : {
           Case{RunEnd::kRunning, 0, kExitOk},
           Case{RunEnd::kThreadEnded, 0, kExitOk},
           Case{RunEnd::kMainReturned, 3, 3},
           Case{RunEnd::kMainReturned, 0x103, 3},  // as the process exit status: its low byte
           Case{RunEnd::kMainReturned, -1, 255},
           Case{RunEnd::kIterationsReached, 0, kExitOk},
           Case{RunEnd::kInterrupted, SIGINT, kExitInterrupted},
           Case{RunEnd::kInterrupted, SIGTERM, kExitTerminated},
           Case{RunEnd::kOutputFailed, 0, kExitIoErr},
           Case{RunEnd::kKilled, 0, kExitKilled},
       }) {
    Record r;
    if (c.end != RunEnd::kRunning) r.record.end_run(c.end, c.detail, "");
    EXPECT_EQ(r.record.exit_status(), c.status)
        << static_cast<int>(c.end) << " detail " << c.detail;
  }
}

}  // namespace
}  // namespace tarn::platform

// The fault plan: its syntax, and the effect of each kind on a run that
// follows the test program's sequence of calls.
#include <fmt/format.h>

#include "reference/stream.h"
#include "sim/platform/fault_plan.h"
#include "tests/unit/platform_fixture.h"

namespace tarn::platform::testing {
namespace {

// Runs main's calls and three data reads (offsets 0, 1024, 2048; 1024 bytes
// each) and writes down what each step returned, until the run stops.
std::string run_program(const std::vector<std::string>& faults) {
  RunOptions o;
  o.faults = faults;
  Device d(o);
  // The error becomes the transcript, so a bad fault text shows its reason in the failed
  // comparison.
  if (!d.platform) return "create failed: " + d.error;
  // The expected disc contents from offset 0. The three reads use the first 3072 bytes.
  std::vector<uint8_t> stream(4096);
  reference::generate_stream(0, stream);

  std::string out;
  bool stopped = false;
  // Turns an answer into text, for example "0" or "-4/stop", and sets stopped from this call
  // alone. The next call overwrites it, so it has to be tested before another step.
  const auto step = [&](const CallResult& r) {
    stopped = r.stop;
    return std::to_string(s32(r.value)) + (r.stop ? "/stop" : "");
  };
  const auto note = [&](const std::string& s) { out += (out.empty() ? "" : " ") + s; };
  note("q0=" + step(d.call(TARN_CALL_CreateMessageQueue, {kReplyBuf, 8})));
  note("q1=" + step(d.call(TARN_CALL_CreateMessageQueue, {kSleepBuf, 2})));
  note("t=" + step(d.call(TARN_CALL_CreateTimer, {1000, 0, 1, 0xDEADDEAD})));
  note("sleep=" + step(d.receive(1)));
  // A run that stops at the sleep returns here, without the "end=" note that later stops get.
  if (stopped) return out;
  d.mem.put_string(kPath, "/dev/di");
  const CallResult opened = d.call(TARN_CALL_Open, {kPath, 0});
  note("open=" + step(opened));
  // Passed on even when negative, as the program would do. With open=-6 the requests then go out
  // on descriptor -6 and are answered with -4.
  const int32_t descriptor = s32(opened.value);
  d.block(0x86, 0, 0, 0);
  note("ioctl=" +
       step(d.call(TARN_CALL_Ioctl, {static_cast<uint32_t>(descriptor), 0x86, kBlock, 32, 0, 0})));
  std::string id = "id=" + step(d.post_disc_id(descriptor));
  // The receive follows even a refused request. Nothing is then on its way, so the wait deadlocks,
  // which gives "id=-4/-4/stop".
  if (!stopped) id += "/" + step(d.receive(0));
  if (!stopped) id += "/" + std::to_string(d.status());
  note(id);
  for (uint32_t i = 0; i < 3 && !stopped; ++i) {
    // The marker tells "nothing was transferred" apart from wrong data, and clears what the
    // previous read left.
    std::fill(d.mem.raw(kBuf), d.mem.raw(kBuf) + 1024, 0xEE);
    // r1 is the first data read but the second IoctlAsync, since the disc ID went first. So read:1
    // hits r1, while call:IoctlAsync:1 hits the disc ID.
    std::string r = fmt::format("r{}=", i + 1) + step(d.post_read(descriptor, i * 1024, 1024));
    if (!stopped) r += "/" + step(d.receive(0));
    if (!stopped) {
      r += "/" + std::to_string(d.status()) + "/";
      const uint8_t* buf = d.mem.raw(kBuf);
      // Read i is compared with the stream from i * 1024, whatever status was reported.
      const auto diff =
          std::mismatch(buf, buf + 1024, stream.begin() + static_cast<std::ptrdiff_t>(i) * 1024);
      // A full match is "ok", an untouched buffer is "none", and otherwise the first differing
      // index is given. Corrupting disc offset 1030 shows up in r2 as diff@6, because 1030 - 1024
      // = 6.
      if (diff.first == buf + 1024)
        r += "ok";
      else if (std::all_of(buf, buf + 1024, [](uint8_t b) { return b == 0xEE; }))
        r += "none";
      else
        r += fmt::format("diff@{}", diff.first - buf);
    }
    note(r);
  }
  if (stopped)
    note(std::string("end=") + (d.platform->end() == RunEnd::kDeadlock ? "deadlock" : "other"));
  return out;
}

// The faults to plan and the exact transcript they must lead to. A change to the wording in
// run_program changes all the transcripts.
struct EffectCase {
  std::vector<std::string> faults;
  const char* transcript;
};

class FaultEffect : public ::testing::TestWithParam<EffectCase> {};

TEST_P(FaultEffect, Transcript) {
  EXPECT_EQ(run_program(GetParam().faults), GetParam().transcript);
}

// The first row is the run without faults, and the others are best read as differences from it. A
// fault at offset 2048 touches r3 alone, because that read starts there. With refuse=-3 the second
// read gets -3 and has no completion, so its receive ends in a deadlock. When two corrupted bytes
// lie in one read, the transcript gives the first, so offset 1031 doesn't show beside 1030.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FaultEffect,
    ::testing::Values(
        EffectCase{
            {},
            "q0=0 q1=1 t=0 sleep=0 open=0 ioctl=0 id=0/0/1 r1=0/0/1/ok r2=0/0/1/ok r3=0/0/1/ok"},
        EffectCase{
            {"status=2@read:1"},
            "q0=0 q1=1 t=0 sleep=0 open=0 ioctl=0 id=0/0/1 r1=0/0/2/none r2=0/0/1/ok r3=0/0/1/ok"},
        EffectCase{{"status=0x10@read:2,always"},
                   "q0=0 q1=1 t=0 sleep=0 open=0 ioctl=0 id=0/0/1 r1=0/0/1/ok r2=0/0/16/none "
                   "r3=0/0/16/none"},
        EffectCase{
            {"status=7@call:IoctlAsync:1"},
            "q0=0 q1=1 t=0 sleep=0 open=0 ioctl=0 id=0/0/7 r1=0/0/1/ok r2=0/0/1/ok r3=0/0/1/ok"},
        EffectCase{
            {"status=0@offset:2048"},
            "q0=0 q1=1 t=0 sleep=0 open=0 ioctl=0 id=0/0/1 r1=0/0/1/ok r2=0/0/1/ok r3=0/0/0/none"},
        EffectCase{{"corrupt@offset:1030", "corrupt=0x80@offset:1031"},
                   "q0=0 q1=1 t=0 sleep=0 open=0 ioctl=0 id=0/0/1 r1=0/0/1/ok r2=0/0/1/diff@6 "
                   "r3=0/0/1/ok"},
        EffectCase{{"lose@read:3"},
                   "q0=0 q1=1 t=0 sleep=0 open=0 ioctl=0 id=0/0/1 r1=0/0/1/ok r2=0/0/1/ok "
                   "r3=0/-4/stop end=deadlock"},
        EffectCase{
            {"refuse=-3@offset:1024"},
            "q0=0 q1=1 t=0 sleep=0 open=0 ioctl=0 id=0/0/1 r1=0/0/1/ok r2=-3/-4/stop end=deadlock"},
        EffectCase{
            {"refuse@call:Ioctl:1"},
            "q0=0 q1=1 t=0 sleep=0 open=0 ioctl=-1 id=0/0/1 r1=0/0/1/ok r2=0/0/1/ok r3=0/0/1/ok"},
        // The failed receive leaves the disc-ID completion queued: every later
        // read then takes the previous request's completion.
        EffectCase{{"receive-fail@call:ReceiveMessage:2"},
                   "q0=0 q1=1 t=0 sleep=0 open=0 ioctl=0 id=0/-1/0 r1=0/0/1/none r2=0/0/1/diff@0 "
                   "r3=0/0/1/diff@0"},
        // No descriptor was opened: requests on -6 are turned away.
        EffectCase{{"open=-6@call:Open:1"},
                   "q0=0 q1=1 t=0 sleep=0 open=-6 ioctl=-4 id=-4/-4/stop end=deadlock"},
        EffectCase{{"fail=-9@call:CreateTimer:1"}, "q0=0 q1=1 t=-9 sleep=-4/stop"},
        EffectCase{
            {"fail@call:CreateMessageQueue:2"},
            "q0=0 q1=-1 t=-4 sleep=-4 open=0 ioctl=0 id=0/0/1 r1=0/0/1/ok r2=0/0/1/ok r3=0/0/1/ok"},
        EffectCase{{"no-disc"},
                   "q0=0 q1=1 t=0 sleep=0 open=0 ioctl=0 id=0/0/2 r1=0/0/2/none r2=0/0/2/none "
                   "r3=0/0/2/none"},
        EffectCase{{"short-disc=2048@disc"},
                   "q0=0 q1=1 t=0 sleep=0 open=0 ioctl=0 id=0/0/1 r1=0/0/1/ok r2=0/0/1/ok "
                   "r3=0/0/2/none"}));

struct SyntaxCase {
  const char* text;
  const char* error;  // empty: accepted
};

class FaultSyntax : public ::testing::TestWithParam<SyntaxCase> {};

// Feeds the text straight to the plan, without a device. A refusal must match word for word,
// including the "--fault '...'" prefix that repeats the user's text.
TEST_P(FaultSyntax, ParsesOrNamesTheProblem) {
  FaultPlan plan;
  const Result<void> added = plan.add(GetParam().text);
  if (std::string(GetParam().error).empty()) {
    EXPECT_TRUE(added) << added.error().message;
  } else {
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().status, kExitUsage);
    EXPECT_EQ(added.error().message,
              fmt::format("--fault '{}': {}", GetParam().text, GetParam().error));
  }
}

// The number rows sit at the edges of their ranges. 0x1ffffffff needs 33 bits, the most negative
// 64-bit value must parse before it can be called too wide, and the mask 0x100 is one above the
// largest allowed. The refused texts come first, the accepted ones last.
INSTANTIATE_TEST_SUITE_P(
    Faults, FaultSyntax,
    ::testing::Values(
        SyntaxCase{"status=2@reed:1", "unknown target 'reed'"},
        SyntaxCase{"stat=2@read:1", "unknown fault kind 'stat'"},
        SyntaxCase{"status@read:1", "'status' needs a value (status=V)"},
        SyntaxCase{"lose=3@read:1", "'lose' takes no value"},
        SyntaxCase{"corrupt@read:1", "'corrupt' takes offset:O"},
        SyntaxCase{"corrupt=0x100@offset:4", "corrupt mask 256 must be 1 to 0xff"},
        SyntaxCase{"status=2@read:0", "target 'read' needs a read number from 1, not '0'"},
        SyntaxCase{"status=2@call:Foo:1", "unknown kernel call 'Foo'"},
        SyntaxCase{"open=-6@call:Open", "target 'call:Open' needs a call number from 1, not ''"},
        SyntaxCase{"open=-6@call:Ioctl:1", "'open' takes call:Open:N"},
        SyntaxCase{"status=zz@read:1", "bad value 'zz' for 'status'"},
        SyntaxCase{"status=2", "'status' needs a target (@read:N, @offset:O, @call:NAME:N)"},
        SyntaxCase{"status=0x1ffffffff@read:1",
                   "value 8589934591 of 'status' does not fit in 32 bits"},
        SyntaxCase{"status=-0x8000000000000000@read:1",
                   "value -9223372036854775808 of 'status' does not fit in 32 bits"},
        SyntaxCase{"short-disc=-9223372036854775808",
                   "short-disc size -9223372036854775808 is negative"},
        SyntaxCase{"no-disc@read:1", "'no-disc' takes the target disc"},
        SyntaxCase{"status=0x10@read:3,always", ""}, SyntaxCase{"status=-1@offset:100", ""},
        SyntaxCase{"open=-2@call:Open:1", ""}, SyntaxCase{"refuse=-5@call:Ioctl:1", ""},
        SyntaxCase{"receive-fail=3@call:ReceiveMessage:3", ""}, SyntaxCase{"short-disc=0x1000", ""},
        SyntaxCase{"no-disc@disc", ""}));

TEST(FaultPlanOptions, BadSpecsAndFilesAreUsageOrInputErrors) {
  const std::string path = temp_path("faults.txt");
  {
    std::ofstream out(path);
    // Four lines: a comment, a blank line, an indented fault with a comment behind it, and a plain
    // fault. All must be accepted as they stand.
    out << "# planned faults\n\n  status=2@read:1   # first read\nlose@read:2,always\n";
  }
  struct Case {
    std::vector<std::string> faults, files;
    int status;
    const char* error;
  };
  const Case cases[] = {
      {{"status=2@reed:1"}, {}, kExitUsage, "--fault 'status=2@reed:1': unknown target 'reed'"},
      {{}, {path + ".missing"}, kExitNoInput, "cannot open"},
      {{}, {path}, kExitOk, ""},
  };
  for (const Case& c : cases) {
    RunOptions o;
    o.quiet = true;
    o.faults = c.faults;
    o.fault_files = c.files;
    const auto made = Platform::create(o);
    // Turns success into an error value with kExitOk, so that good and bad cases go through the
    // same two checks.
    const Error error = made ? Error{kExitOk, ""} : made.error();
    EXPECT_EQ(error.status, c.status) << error.message;
    EXPECT_NE(error.message.find(c.error), std::string::npos) << error.message;
  }
  {
    std::ofstream out(path, std::ios::app);
    out << "status=2@read\n";
  }
  RunOptions o;
  o.fault_files = {path};
  const auto made = Platform::create(o);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().status, kExitUsage);
  EXPECT_NE(made.error().message.find("line 5"), std::string::npos) << made.error().message;
  std::remove(path.c_str());
}

}  // namespace
}  // namespace tarn::platform::testing

// Semihosting, the bus register, the trace's line shapes, the report and the
// command-line options.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "reference/device_interface.h"
#include "sim/front_end/cli.h"
#include "tests/unit/platform_fixture.h"

namespace tarn::platform::testing {
namespace {

// Splits at newlines. A final newline adds no empty entry, so a trace can be compared with a plain
// list of its lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Follows one device through prints, clock queries and refused operations. The order matters: the
// batches are compared before anything else prints, and the clock queries rely on the single timer
// wait before them.
TEST(PlatformConsole, TextBatchesLogAndClockOperations) {
  RunOptions o;
  o.log_path = temp_path("console.log");
  Device d(o);
  ASSERT_TRUE(d.platform) << d.error;
  d.print("Stress tests st");
  d.print("arting\n");
  // Operation 0x03 prints the one byte at the address, so the batch is "x" whatever bytes follow
  // it in memory.
  d.mem.raw(kText)[0] = 'x';
  EXPECT_EQ(d.platform->semihost(0x03, kText, d.mem).value, 0u);
  // One entry per print operation, split where the program split its text. The log file checked at
  // the end joins the same pieces with nothing between them.
  EXPECT_EQ(d.batches, (std::vector<std::string>{"Stress tests st", "arting\n", "x"}));

  // Advance virtual time to 1,234,567 us with a timer.
  d.k(TARN_CALL_CreateMessageQueue, {kReplyBuf, 8});
  // A one-shot timer: delay 1,234,567 us, period 0, to queue 0 with message 0.
  d.k(TARN_CALL_CreateTimer, {1'234'567, 0, 0, 0});
  // With nothing else pending, the wait moves virtual time straight to the timer's expiry. That
  // makes the clock values below exact.
  d.receive(0);
  // 1,234,567 us / 10,000 is 123.4..., rounded down.
  EXPECT_EQ(d.platform->semihost(0x10, 0, d.mem).value, 123u);  // centiseconds
  // Whole seconds, rounded down from 1.234567.
  EXPECT_EQ(d.platform->semihost(0x11, 0, d.mem).value, 1u);
  // Ticks per second. It agrees with the tick count of operation 0x30, which is the virtual time
  // in microseconds.
  EXPECT_EQ(d.platform->semihost(0x31, 0, d.mem).value, 1'000'000u);
  EXPECT_EQ(d.platform->semihost(0x30, kSlot, d.mem).value, 0u);
  // The count takes two words at the slot. It is below 2^32, so the second word is 0.
  EXPECT_EQ(d.mem.word(kSlot), 1'234'567u);  // less significant word first
  EXPECT_EQ(d.mem.word(kSlot + 4), 0u);

  // Unsupported operations and bad addresses answer -1.
  for (uint32_t op : {0x01u, 0x05u, 0x07u, 0x13u}) {
    EXPECT_EQ(d.platform->semihost(op, kText, d.mem).value, 0xFFFFFFFFu) << op;
  }
  // Both a text address and a result slot outside the fake's memory must give the error answer.
  EXPECT_EQ(d.platform->semihost(0x04, 0x2000'0000, d.mem).value, 0xFFFFFFFFu);
  EXPECT_EQ(d.platform->semihost(0x30, 0x2000'0000, d.mem).value, 0xFFFFFFFFu);
  // 4097 bytes without a terminator, one more than the bound, so the search for the end has to
  // give up.
  std::fill(d.mem.raw(kText), d.mem.raw(kText) + 4097, 'a');  // longer than the 4096 bound
  EXPECT_EQ(d.platform->semihost(0x04, kText, d.mem).value, 0xFFFFFFFFu);

  d.finish({});
  // Neither the refused operations nor the overlong text left anything in the log.
  EXPECT_EQ(read_file(o.log_path), "Stress tests starting\nx");
  std::remove(o.log_path.c_str());
}

// Compares a whole trace, line by line, with a fixed list. An extra, missing, reordered or
// reworded line fails the test, so a change to the trace format has to be made here too.
TEST(PlatformTrace, LinesKeepTheirShapeAndOrder) {
  RunOptions o;
  o.trace = "all";
  o.trace_file = temp_path("trace.txt");
  // Makes the first read complete with status 2, so that the trace also holds a fault line and a
  // completion that isn't a success.
  o.faults = {"status=2@read:1"};
  Device d(o);
  ASSERT_TRUE(d.platform) << d.error;
  // Accounts for the first five lines expected below: two queues, a read and a write of the bus
  // register, and the open.
  const int32_t fd = d.start();
  ASSERT_EQ(fd, 0);
  // Ten seconds on queue 1. The receive after it moves the clock there, which is why the later
  // lines begin at t=10000000.
  d.k(TARN_CALL_CreateTimer, {10'000'000, 0, 1, 0xDEADDEAD});
  d.receive(1);
  d.print("Stress tests st");
  d.mem.write_word(kSlot, 0);
  d.read(fd, 1024, 1024);
  // A call number the model doesn't know gives a warning line, and the run goes on.
  d.k(55, {});
  d.finish({});
  // The file is read only after the device is finished and closed, so that the last lines are in
  // it.
  d.close();

  const std::vector<std::string> lines = lines_of(read_file(o.trace_file));
  // Byte offset 1024 appears as wordOffset=256, in units of four bytes. The line ends with the
  // call's result, and it comes after the line of the fault that fired while the call was handled.
  const std::string read_request =
      "t=10000000 disc IoctlAsync fd=0 request=0xa8 command=0x71 dataAddress=0x10000400 "
      "dataLength=1024 wordOffset=256 out=0x10000400 outLen=1024 queue=0 message=0x0 -> 0";
  const std::vector<std::string> want = {
      "t=0 kernel CreateMessageQueue storage=0x10000000 entries=8 -> 0",
      "t=0 kernel CreateMessageQueue storage=0x10000040 entries=2 -> 1",
      "t=0 bus read addr=0x0d800074 value=0x00000000",
      "t=0 bus write addr=0x0d800074 value=0x00000001",
      "t=0 kernel Open path=\"/dev/di\" mode=0 ahb=1 -> 0",
      "t=0 kernel CreateTimer delay=10000000 period=0 queue=1 message=0xdeaddead -> 0",
      "t=10000000 kernel timer fired timer=0 queue=1 message=0xdeaddead",
      "t=10000000 kernel ReceiveMessage queue=1 slot=0x10000060 flags=0x0 message=0xdeaddead -> 0",
      "t=10000000 console batch len=15 \"Stress tests st\"",
      "t=10000000 fault fired status=2@read:1",
      read_request,
      // 100 us command overhead + 1024 bytes at 8 MB/s; no seek from the start.
      "t=10000228 disc complete request=0xa8 status=2 reply=0x70000000",
      "t=10000228 kernel ReceiveMessage queue=0 slot=0x10000060 flags=0x0 message=0x70000000 -> 0",
      "t=10000228 kernel warning unknown call 55",
  };
  EXPECT_EQ(lines, want);
  std::remove(o.trace_file.c_str());
}

// The register starts at 0 and gives back the whole value written, not just its lowest bit. A
// write to a neighbouring address isn't kept and reads back as 0.
TEST(PlatformBus, RegisterReadsBackWhatWasWritten) {
  Device d;
  ASSERT_TRUE(d.platform) << d.error;
  EXPECT_EQ(d.platform->bus_read(reference::kBusEnableRegister), 0u);
  d.platform->bus_write(reference::kBusEnableRegister, 0x8001);
  EXPECT_EQ(d.platform->bus_read(reference::kBusEnableRegister), 0x8001u);
  d.platform->bus_write(0x0D800070, 5);
  EXPECT_EQ(d.platform->bus_read(0x0D800070), 0u);
}

TEST(PlatformReport, CarriesTheRunsFigures) {
  RunOptions o;
  o.report_path = temp_path("report.json");
  // The completion of the first read is dropped. The receive below then waits for a message that
  // can't come, and the run ends in a deadlock.
  o.faults = {"lose@read:1"};
  Device d(o);
  ASSERT_TRUE(d.platform) << d.error;
  const int32_t fd = d.start();
  d.post_read(fd, 0, 32);
  d.receive(0);
  CpuFigures cpu;
  cpu.cpu = "emulator";
  cpu.instructions = 12345;
  cpu.stack_high_water = 512;
  // finish returns the exit status, and the report must carry the same one.
  EXPECT_EQ(d.finish(cpu), kExitDeadlock);
  const nlohmann::json j = nlohmann::json::parse(read_file(o.report_path));
  EXPECT_EQ(j["end"], "deadlock");
  EXPECT_EQ(j["exit_status"], kExitDeadlock);
  EXPECT_NE(j["diagnosis"].get<std::string>().find("lost by fault lose@read:1"), std::string::npos)
      << j["diagnosis"];
  // Both queues were made by start().
  EXPECT_EQ(j["calls"]["CreateMessageQueue"], 2);
  // The receive counts although it ended in the deadlock; likewise the lost read counts under
  // data_reads below.
  EXPECT_EQ(j["calls"]["ReceiveMessage"], 1);
  EXPECT_EQ(j["faults"]["fired"], 1);
  EXPECT_EQ(j["faults"]["list"][0], "lose@read:1");
  EXPECT_EQ(j["violations"]["count"], 0);
  EXPECT_EQ(j["disc"]["data_reads"], 1);
  EXPECT_EQ(j["cpu"]["instructions"], 12345);
  EXPECT_EQ(j["cpu"]["stack_high_water"], 512);
  // Only the type is checked, because host time differs from run to run.
  EXPECT_TRUE(j["virtual_time_us"].is_number());
  EXPECT_TRUE(j["host_time_s"].is_number());
  std::remove(o.report_path.c_str());
}

// A report that cannot be written is refused before the run, not after it.
TEST(PlatformReport, UnwritablePathIsRefusedAtCreation) {
  // Two ways an output can't be opened: its directory doesn't exist, or the path is itself a
  // directory.
  for (const std::string path : {"/nonexistent-dir/report.json", "/tmp"}) {
    RunOptions o;
    o.report_path = path;
    const auto made = ModelRun::make(o, {});
    ASSERT_FALSE(made) << path;
    EXPECT_EQ(made.error().status, kExitCantCreate) << path;
    EXPECT_NE(made.error().message.find("--report '" + path + "'"), std::string::npos)
        << made.error().message;
  }
}

// The run's failures come in one order: standard output taken twice, then
// the model's options and inputs, then the outputs (trace file, log,
// report), each checked against the inputs the model opened.
TEST(PlatformReport, FailuresOfTheModelComeBeforeThoseOfTheOutputs) {
  tarn::test::ScratchDir dir;
  const std::string disc = dir.file("disc.img"), link = dir.file("disc-link");
  tarn::test::write_file(disc, "disc bytes");
  // A hard link gives one file two names. Comparing path strings would miss that, so the log has
  // to be recognised as the disc by the file's identity.
  ASSERT_EQ(::link(disc.c_str(), link.c_str()), 0);
  // Its parent directory doesn't exist, so no output can be created there.
  const std::string no_dir = dir.file("missing") + "/out";
  struct Case {
    const char* what;
    RunOptions options;
    int status;
    std::string message;
  };
  // Builds the options inside an expression, so that each case stays one entry of the table.
  const auto with = [](auto set) {
    RunOptions o;
    set(o);
    return o;
  };
  // Apart from the link case, a case holds more than one mistake, and the message expected shows
  // which is reported first. In the first, the report on standard output wins over the misspelt
  // category "dsic".
  const Case cases[] = {
      {"standard output before the trace's categories",
       with([](RunOptions& o) { o.report_path = "-", o.trace = "dsic"; }), kExitUsage,
       "--report '-': standard output already carries the console text"},
      {"the disc before the log",
       with([&](RunOptions& o) { o.disc_path = disc + ".missing", o.log_path = no_dir; }),
       kExitNoInput, "--disc"},
      {"the log is the disc under another name",
       with([&](RunOptions& o) { o.disc_path = disc, o.log_path = link; }), kExitCantCreate,
       "--log '" + link + "': the same file as the input --disc"},
      {"the trace file before the log and the report",
       with([&](RunOptions& o) { o.trace_file = o.log_path = o.report_path = no_dir; }),
       kExitCantCreate, "--trace-file '" + no_dir + "'"},
  };
  for (const Case& c : cases) {
    const auto made = ModelRun::make(c.options, {});
    ASSERT_FALSE(made) << c.what;
    EXPECT_EQ(made.error().status, c.status) << c.what;
    // Only the start is compared, which leaves room for a reason after the option and path.
    EXPECT_TRUE(made.error().message.starts_with(c.message))
        << c.what << ": " << made.error().message;
  }
  // The refused log must not have truncated or overwritten the disc it is linked to.
  EXPECT_EQ(tarn::test::read_file(disc), "disc bytes");
}

TEST(PlatformCli, EveryOptionReachesItsField) {
  CLI::App app;
  RunOptions o;
  add_platform_options(app, o);
  std::string image;
  app.add_option("image", image)->required();
  // "image.elf" stands right after a --fault value on purpose: an option that took a list would
  // swallow it. A second --fault follows later to show that repeated options add up.
  const char* argv[] = {
      "x",          "--disc",    "d.img",    "--fault",      "lose@read:1",  "image.elf",
      "--fault",    "no-disc",   "--trace",  "kernel,disc",  "--trace-file", "t.txt",
      "--log",      "l.txt",     "--report", "r.json",       "--iterations", "3",
      "--realtime", "--lenient", "--quiet",  "--fault-file", "f.txt",        "--no-progress"};
  ASSERT_NO_THROW(app.parse(static_cast<int>(std::size(argv)), argv));
  EXPECT_EQ(image, "image.elf");  // not taken as a second fault
  EXPECT_EQ(o.disc_path, "d.img");
  // Kept in command-line order.
  EXPECT_EQ(o.faults, (std::vector<std::string>{"lose@read:1", "no-disc"}));
  EXPECT_EQ(o.fault_files, std::vector<std::string>{"f.txt"});
  EXPECT_EQ(o.trace, "kernel,disc");
  EXPECT_EQ(o.trace_file, "t.txt");
  EXPECT_EQ(o.log_path, "l.txt");
  EXPECT_EQ(o.report_path, "r.json");
  EXPECT_EQ(o.iterations, 3u);
  EXPECT_TRUE(o.realtime && o.lenient && o.quiet);
  EXPECT_EQ(o.progress, ProgressMode::kNever);

  // --progress=WHEN, its alias, and a value it does not know.
  const std::pair<std::vector<const char*>, ProgressMode> modes[] = {
      {{"x"}, ProgressMode::kAuto},
      {{"x", "--progress=always"}, ProgressMode::kAlways},
      {{"x", "--progress", "never"}, ProgressMode::kNever},
      {{"x", "--progress=always", "--no-progress"}, ProgressMode::kNever},
  };
  // A fresh parser and fresh options each time, so no value carries over from the previous case.
  for (const auto& [args, mode] : modes) {
    CLI::App a;
    RunOptions p;
    add_platform_options(a, p);
    ASSERT_NO_THROW(a.parse(static_cast<int>(args.size()), args.data())) << args.back();
    EXPECT_EQ(p.progress, mode) << args.back();
  }
  {
    CLI::App a;
    RunOptions p;
    add_platform_options(a, p);
    const char* args[] = {"x", "--progress=sometimes"};
    EXPECT_THROW(a.parse(2, args), CLI::ValidationError);
  }

  // --iterations counts matched iterations: 0 is refused, with a plain message.
  for (const char* n : {"0", "0x0"}) {
    CLI::App zero;
    RunOptions z;
    add_platform_options(zero, z);
    const char* args[] = {"x", "--iterations", n};
    // Caught by hand because the message matters too, not just the exception's type. Reaching
    // ADD_FAILURE means the parser took the zero.
    try {
      zero.parse(3, args);
      ADD_FAILURE() << "--iterations " << n << " accepted";
    } catch (const CLI::ValidationError& e) {
      EXPECT_NE(std::string(e.what()).find("out of range (at least 1)"), std::string::npos)
          << e.what();
    }
  }

  // An unknown trace category is a usage error of create().
  RunOptions bad;
  // The first category is valid, so the error must name the one that isn't. The parser lets such
  // text through to trace unchecked; create() is what refuses it.
  bad.trace = "kernel,dsic";
  const auto made = Platform::create(bad);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().status, kExitUsage);
  EXPECT_NE(made.error().message.find("'dsic'"), std::string::npos) << made.error().message;
}

}  // namespace
}  // namespace tarn::platform::testing

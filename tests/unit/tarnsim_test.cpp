// The tarnsim command as users see it: --help, refused images, and a tiny
// image run end to end against the real platform.
#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "hostio/sha256.h"
#include "tests/support/files.h"
#include "tests/support/scratch_dir.h"
#include "tests/unit/emu_image_builder.h"

namespace {

using tarn::emu::testing::ElfBuilder;
using tarn::emu::testing::kCodeBase;

struct Result {
  int status;
  std::string out;  // standard output and standard error together
};

Result tarnsim(const std::string& args) {
  std::string cmd = std::string(TARNSIM_PATH) + " " + args + " 2>&1";
  Result r{-1, {}};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) {
    return r;
  }
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) {
    r.out.append(buf.data(), n);
  }
  int w = pclose(p);
  r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
  return r;
}

// In this process's scratch folder: other runs of the suite may share the
// temporary folder at the same time.
std::string write_image(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::string path = tarn::test::process_scratch().file(name);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

using tarn::test::read_file;

// An exit status as the help lists it: at the start of a line.
std::string fmt_status(int status) { return "\n  " + std::to_string(status) + " "; }

TEST(Tarnsim, HelpNamesEveryOptionAndExitStatus) {
  Result r = tarnsim("--help");
  EXPECT_EQ(r.status, 0);
  for (const char* option :
       {"--core", "--exact-faults", "--max-instructions", "--watchdog", "--lenient-window",
        "--disc", "--report", "--no-progress", "--progress", "--profile", "--profile-svg",
        "--cpu-mhz", "--gdb", "--gdb-listen-any"}) {
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  }
  // A negated flag can show its default in braces ("--no-progress{false}").
  EXPECT_EQ(r.out.find('{'), std::string::npos) << r.out;
  for (int status : {0, 1, 3, 4, 5, 6, 7, 8, 64, 65, 66, 73, 74, 130, 143}) {
    EXPECT_NE(r.out.find(fmt_status(status)), std::string::npos) << status;
  }
}

TEST(Tarnsim, RefusesBadCommandLinesAndImages) {
  EXPECT_EQ(tarnsim("--no-such-option x.elf").status, 64);
  // The GDB server listens on loopback only, unless asked otherwise.
  for (const char* gdb : {"--gdb 192.0.2.1:1234", "--gdb 0.0.0.0:1234", "--gdb '[::]:1234'",
                          "--gdb 70000", "--gdb ''", "--gdb-listen-any"}) {
    Result r = tarnsim(std::string(gdb) + " x.elf");
    EXPECT_EQ(r.status, 64) << gdb;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << gdb << ": " << r.out;  // one line
  }
  Result missing = tarnsim("/nonexistent/image.elf");
  EXPECT_EQ(missing.status, 66);
  ElfBuilder b;
  b.code(kCodeBase, {0xE12FFF1E});
  b.data = 1;
  Result bad = tarnsim(write_image("tarnsim_le.elf", b.build()));
  EXPECT_EQ(bad.status, 65);
  EXPECT_NE(bad.out.find("tarnsim: "), std::string::npos);
  EXPECT_NE(bad.out.find("little-endian"), std::string::npos);
  EXPECT_EQ(bad.out.find('\n'), bad.out.size() - 1);  // one line
}

// A port that cannot be listened on is the command line's fault, found once
// the image has loaded and before the model is built.
TEST(Tarnsim, RefusesABusyGdbPort) {
  const int busy = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(busy, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(busy, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ASSERT_EQ(::listen(busy, 1), 0);
  ASSERT_EQ(::getsockname(busy, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string port = std::to_string(ntohs(addr.sin_port));

  ElfBuilder b;
  b.code(kCodeBase, {0xE12FFF1E});
  Result r = tarnsim("--gdb " + port + " " + write_image("tarnsim_gdb_busy.elf", b.build()));
  ::close(busy);
  EXPECT_EQ(r.status, 64) << r.out;
  EXPECT_EQ(r.out,
            "tarnsim: --gdb: cannot listen on 127.0.0.1:" + port + ": Address already in use\n");
}

#ifdef DORN_BUILT_IMAGE
// Without an IMAGE the command in the build tree runs the image built with it.
TEST(Tarnsim, RunsTheBuiltImageWithoutAnImageArgument) {
  Result r = tarnsim("--iterations 1 --quiet --no-progress");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("run ended: iterations-reached; test passed"), std::string::npos) << r.out;
}
#endif

TEST(Tarnsim, RunsAnImageToItsEnd) {
  ElfBuilder b;
  b.code(kCodeBase, {0xE3A00003, 0xE12FFF1E});  // mov r0, #3; bx lr
  std::string image = write_image("tarnsim_ret3.elf", b.build());
  EXPECT_EQ(tarnsim("--quiet " + image).status, 3);
  EXPECT_EQ(tarnsim("--quiet --log /nonexistent/dir/console.log " + image).status, 73);

  ElfBuilder w;
  w.code(kCodeBase, {0xE3A02401, 0xE5C23003, 0xE12FFF1E});  // mov r2, #0x1000000; strb r3, [r2, #3]
  Result store = tarnsim("--quiet " + write_image("tarnsim_strb.elf", w.build()));
  EXPECT_EQ(store.status, 5);
  EXPECT_NE(
      store.out.find(
          "byte store to 0x01000003 in the word-only window at pc=0x10000004: strb r3, [r2, #3]"),
      std::string::npos)
      << store.out;
  EXPECT_EQ(
      tarnsim("--quiet --lenient-window " + write_image("tarnsim_strb.elf", w.build())).status, 0);

  ElfBuilder spin;
  spin.code(kCodeBase, {0xEAFFFFFE});  // b .
  EXPECT_EQ(
      tarnsim("--quiet --max-instructions 1000 " + write_image("tarnsim_spin.elf", spin.build()))
          .status,
      7);
}

TEST(Tarnsim, CoreOptionPicksTheCoreTheReportNames) {
  ElfBuilder b;
  b.code(kCodeBase, {0xE3A00000, 0xE12FFF1E});  // mov r0, #0; bx lr
  std::string image = write_image("tarnsim_core_ret0.elf", b.build());
  const tarn::test::ScratchDir dir;
  for (const char* core : {"", "--core dynarmic ", "--core unicorn "}) {
    std::string report = dir.file("report.json");
    ASSERT_EQ(tarnsim(fmt::format("--quiet {}--report {} {}", core, report, image)).status, 0);
    std::ifstream in(report);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string want =
        *core ? std::string(core).substr(7, std::string(core).size() - 8) : "dynarmic";
    EXPECT_NE(text.find("\"core\": \"" + want + "\""), std::string::npos) << core << text;
  }
  EXPECT_EQ(tarnsim("--core arm9 " + image).status, 64);
}

// The image that ran is named by its file's SHA-256: in full in the report,
// its first 16 digits in the summary; --version names the shipped image's.
TEST(Tarnsim, NamesTheImageThatRanByItsSha256) {
  ElfBuilder b;
  b.code(kCodeBase, {0xE3A00000, 0xE12FFF1E});  // mov r0, #0; bx lr
  const std::string image = write_image("tarnsim_sha.elf", b.build());
  const std::string sha = tarn::hostio::sha256_hex(read_file(image));
  const tarn::test::ScratchDir dir;
  Result r = tarnsim("--quiet --report " + dir.file("r.json") + " " + image);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("; program sha256 " + sha.substr(0, 16) + "; exit status 0\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(nlohmann::json::parse(read_file(dir.file("r.json")))["cpu"]["program_sha256"], sha);
#ifdef DORN_APP_IMAGE
  Result v = tarnsim("--version");
  EXPECT_EQ(v.status, 0);
  EXPECT_NE(v.out.find(" sha256 " + tarn::hostio::sha256_hex(read_file(DORN_APP_IMAGE)) + "\n"),
            std::string::npos)
      << v.out;
#endif
}

#ifdef DORN_APP_IMAGE
// One iteration of the real image, profiled: the collapsed stacks add up to
// the report's instruction count, and the report gives the program's costs
// for the work of section 0 (offset 739980, size 393440).
TEST(Tarnsim, ProfilesTheImage) {
  const tarn::test::ScratchDir dir;
  const std::string report = dir.file("profile.json"), stacks = dir.file("profile.txt"),
                    svg = dir.file("profile.svg");
  Result r = tarnsim("--quiet --no-progress --iterations 1 --report " + report + " --profile " +
                     stacks + " --profile-svg " + svg + " " + DORN_APP_IMAGE);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("profile: "), std::string::npos) << r.out;

  std::istringstream lines(read_file(stacks));
  uint64_t sum = 0;
  bool transform_seen = false;
  for (std::string line; std::getline(lines, line);) {
    size_t space = line.rfind(' ');
    ASSERT_NE(space, std::string::npos) << line;
    sum += std::stoull(line.substr(space + 1));
    if (line.rfind("_start;main;do_read_stress;MD5_sum_rand_sequence;md5_append;md5_process ", 0) ==
        0)
      transform_seen = true;
  }
  EXPECT_TRUE(transform_seen);
  auto j = nlohmann::json::parse(read_file(report));
  EXPECT_EQ(sum, j["cpu"]["instructions"].get<uint64_t>());

  const auto& costs = j["cpu"]["costs"];
  EXPECT_EQ(costs["skipped_draw"]["units"], 739980 / 4);
  EXPECT_EQ(costs["generated_byte"]["units"], 393440);
  EXPECT_EQ(costs["md5_block"]["units"], 2 * ((393440 + 8) / 64 + 1));
  EXPECT_EQ(costs["section_byte"]["units"], 393440);
  for (const char* unit : {"skipped_draw", "generated_byte", "md5_block", "section_byte"}) {
    EXPECT_GT(costs[unit]["instructions_per_unit"].get<double>(), 1.0) << unit;
  }
  uint64_t exclusive = 0;
  for (const auto& f : j["cpu"]["profile"]) exclusive += f["exclusive"].get<uint64_t>();
  EXPECT_EQ(exclusive, sum);
  EXPECT_EQ(read_file(svg).rfind("<?xml", 0), 0u);
}

// The modelled clock adds the program's instructions to the device time; the
// few instructions between posting a read and waiting for it overlap with the
// drive's latency (385 chunks here), so the run grows by a little less.
TEST(Tarnsim, CpuClockAddsTheProgramsTime) {
  const tarn::test::ScratchDir dir;
  auto run = [&](uint32_t mhz) {
    const std::string report = dir.file("mhz" + std::to_string(mhz) + ".json");
    Result r = tarnsim("--quiet --no-progress --iterations 1 --cpu-mhz " + std::to_string(mhz) +
                       " --report " + report + " " + DORN_APP_IMAGE);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("of it the program") != std::string::npos, mhz != 0) << r.out;
    return nlohmann::json::parse(read_file(report));
  };
  const auto free_running = run(0), clocked = run(100);
  const uint64_t instructions = clocked["cpu"]["instructions"].get<uint64_t>();
  EXPECT_EQ(free_running["cpu"]["instructions"].get<uint64_t>(), instructions);
  EXPECT_EQ(clocked["cpu_clock"]["program_time_us"].get<uint64_t>(), instructions / 100);
  const uint64_t grown =
      clocked["virtual_time_us"].get<uint64_t>() - free_running["virtual_time_us"].get<uint64_t>();
  EXPECT_LE(grown, instructions / 100);
  EXPECT_GE(grown, instructions / 100 - 385 * 20 / 100 - 385);
}

// The ARM926 model's clock counts cycles: more than the instructions (loads,
// taken branches, multiple transfers), more again with wait states, and the
// program's time is the cycles at the clock.
TEST(Tarnsim, Arm926ModelCountsCycles) {
  const tarn::test::ScratchDir dir;
  auto run = [&](const std::string& extra, const std::string& name) {
    const std::string report = dir.file(name + ".json");
    Result r = tarnsim("--quiet --no-progress --iterations 1 --cpu-mhz 100 --cpu-model arm926 " +
                       extra + " --report " + report + " " + DORN_APP_IMAGE);
    EXPECT_EQ(r.status, 0) << r.out;
    return nlohmann::json::parse(read_file(report));
  };
  const auto plain = run("", "plain"), slow = run("--wait-states 1", "slow");
  EXPECT_EQ(plain["cpu"]["core"], "dynarmic");
  EXPECT_EQ(plain["cpu_clock"]["model"], "arm926");
  const uint64_t instructions = plain["cpu"]["instructions"].get<uint64_t>();
  const uint64_t cycles = plain["cpu_clock"]["cycles"].get<uint64_t>();
  EXPECT_GT(cycles, instructions + instructions / 10);
  EXPECT_LT(cycles, 3 * instructions);
  EXPECT_EQ(plain["cpu_clock"]["program_time_us"].get<uint64_t>(), cycles / 100);
  EXPECT_GT(slow["cpu_clock"]["cycles"].get<uint64_t>(), cycles);
  EXPECT_EQ(slow["cpu"]["instructions"].get<uint64_t>(), instructions);
}

// The profile, the coverage and the ARM926 clock follow the cores' block
// events, which the two cores cut differently: on the image they must come
// out the same, file for file.
TEST(Tarnsim, ProfileCoverageAndCyclesAreTheSameOnBothCores) {
  const tarn::test::ScratchDir dir;
  auto run = [&](const std::string& core) {
    Result r = tarnsim("--quiet --no-progress --iterations 2 --core " + core + " --profile " +
                       dir.file(core + ".folded") + " --coverage " + dir.file(core + ".info") +
                       " --cpu-mhz 100 --cpu-model arm926 --wait-states 1 --report " +
                       dir.file(core + ".json") + " " + DORN_APP_IMAGE);
    EXPECT_EQ(r.status, 0) << r.out;
    return nlohmann::json::parse(read_file(dir.file(core + ".json")));
  };
  const auto jit = run("dynarmic"), unicorn = run("unicorn");
  EXPECT_EQ(read_file(dir.file("dynarmic.folded")), read_file(dir.file("unicorn.folded")));
  EXPECT_EQ(read_file(dir.file("dynarmic.info")), read_file(dir.file("unicorn.info")));
  EXPECT_EQ(jit["cpu"]["profile"], unicorn["cpu"]["profile"]);
  EXPECT_EQ(jit["cpu"]["costs"], unicorn["cpu"]["costs"]);
  EXPECT_EQ(jit["cpu_clock"], unicorn["cpu_clock"]);
  EXPECT_EQ(jit["virtual_time_us"], unicorn["virtual_time_us"]);
  EXPECT_GT(jit["cpu_clock"]["cycles"].get<uint64_t>(), jit["cpu"]["instructions"].get<uint64_t>());
}
#endif

// A function that calls itself 16000 levels deep: the profile counts every
// call, and the plain symbol "v" keeps its name.
TEST(Tarnsim, ProfileCountsEveryCallOfARecursion) {
  ElfBuilder b;
  b.code(kCodeBase, {
                        0xE3A00DFA,  // v: mov r0, #16000
                        0xE52DE004,  //    push {lr}
                        0xEB000002,  //    bl rec
                        0xE49DE004,  //    pop {lr}
                        0xE3A00000,  //    mov r0, #0
                        0xE12FFF1E,  //    bx lr
                        0xE2500001,  // rec: subs r0, r0, #1
                        0x012FFF1E,  //    bxeq lr
                        0xE52DE004,  //    push {lr}
                        0xEBFFFFFB,  //    bl rec
                        0xE49DE004,  //    pop {lr}
                        0xE12FFF1E,  //    bx lr
                    });
  b.function("v", kCodeBase, 0x18).function("rec", kCodeBase + 0x18, 0x18);
  const std::string image = write_image("tarnsim_recursion.elf", b.build());
  const std::string report = tarn::test::process_scratch().file("recursion.json");
  const std::string stacks = tarn::test::process_scratch().file("recursion.txt");
  Result r =
      tarnsim("--quiet --no-progress --report " + report + " --profile " + stacks + " " + image);
  ASSERT_EQ(r.status, 0) << r.out;
  const nlohmann::json j = nlohmann::json::parse(read_file(report));
  std::map<std::string, uint64_t> calls;
  for (const auto& f : j["cpu"]["profile"]) calls[f["function"]] = f["calls"];
  EXPECT_EQ(calls["rec"], 16000u) << j["cpu"]["profile"].dump();
  EXPECT_EQ(calls.count("void"), 0u);
  EXPECT_NE(read_file(stacks).find("v;rec [recursive] "), std::string::npos) << read_file(stacks);
}

TEST(Tarnsim, RefusesAProfileItCannotOrMustNotWrite) {
  ElfBuilder b;
  b.code(kCodeBase, {0xE3A00000, 0xE12FFF1E});  // mov r0, #0; bx lr
  const std::string image = write_image("tarnsim_ret0.elf", b.build());
  const std::string before = read_file(image);
  struct Case {
    std::string args;
    int status;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           // The outputs' rules: 73 for an output refused or not creatable.
           {"--profile /nonexistent/dir/p.txt", 73, "--profile '/nonexistent/dir/p.txt': "},
           {"--profile " + image, 73, "the same file as the input image"},
           {"--profile-svg " + tarn::test::process_scratch().path(), 73, "not a regular file"},
           {"--profile p.txt --profile-svg p.txt", 73,
            "--profile-svg 'p.txt': the same file as --profile 'p.txt'"},
           {"--wait-states 2", 64, "--wait-states needs --cpu-model arm926"},
           {"--coverage " + image, 73, "the same file as the input image"},
           {"--cpu-model arm927", 64, "--cpu-model"},
       }) {
    Result r = tarnsim("--quiet " + c.args + " " + image);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("run ended"), std::string::npos) << r.out;  // refused before the run
  }
  EXPECT_EQ(read_file(image), before);
}

}  // namespace

// The tarnsim command as users see it: --help, refused images, and a tiny
// image run end to end against the real platform.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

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

std::string write_image(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::string path = ::testing::TempDir() + name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

// An exit status as the help lists it: at the start of a line.
std::string fmt_status(int status) { return "\n  " + std::to_string(status) + " "; }

TEST(Tarnsim, HelpNamesEveryOptionAndExitStatus) {
  Result r = tarnsim("--help");
  EXPECT_EQ(r.status, 0);
  for (const char* option :
       {"--max-instructions", "--watchdog", "--lenient-window", "--disc", "--report",
        "--no-progress"}) {
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  }
  // A negated flag can show its default in braces ("--no-progress{false}").
  EXPECT_EQ(r.out.find('{'), std::string::npos) << r.out;
  for (int status : {0, 1, 3, 4, 5, 6, 7, 8, 64, 65, 66, 73, 74, 130, 143}) {
    EXPECT_NE(r.out.find(fmt_status(status)), std::string::npos) << status;
  }
}

TEST(Tarnsim, RefusesBadCommandLinesAndImages) {
  EXPECT_EQ(tarnsim("").status, 64);
  EXPECT_EQ(tarnsim("--no-such-option x.elf").status, 64);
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

TEST(Tarnsim, RunsAnImageToItsEnd) {
  ElfBuilder b;
  b.code(kCodeBase, {0xE3A00003, 0xE12FFF1E});  // mov r0, #3; bx lr
  std::string image = write_image("tarnsim_ret3.elf", b.build());
  EXPECT_EQ(tarnsim("--quiet " + image).status, 3);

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

}  // namespace

// The shared host helpers: the strict number syntax, bounded messages, and
// the output and input rules on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "hostio/input_file.h"
#include "hostio/message.h"
#include "hostio/number.h"
#include "hostio/output_file.h"
#include "tests/scratch_dir.h"

namespace tarn::hostio {
namespace {

TEST(Number, StrictSyntax) {
  struct Case {
    const char* text;
    uint64_t max;
    std::optional<uint64_t> want;
    std::optional<NumberError> error = {};
  };
  const Case cases[] = {
      {"0", 10, 0},
      {"739980", UINT32_MAX, 739980},
      {"0x3FFFFFC", UINT32_MAX, 0x3FFFFFC},
      {"0Xff", 255, 255},
      {"0x0", 10, 0},
      {"18446744073709551615", UINT64_MAX, UINT64_MAX},
      {"0x100", 255, {}, NumberError::kTooLarge},
      {"4294967296", UINT32_MAX, {}, NumberError::kTooLarge},
      {"18446744073709551616", UINT64_MAX, {}, NumberError::kTooLarge},
      {"99999999999999999999", UINT32_MAX, {}, NumberError::kTooLarge},
      {"99999999999999999999x", UINT32_MAX, {}, NumberError::kSyntax},
      {"", 10, {}, NumberError::kSyntax},
      {"0x", 10, {}, NumberError::kSyntax},
      {"-1", 10, {}, NumberError::kSyntax},
      {"-0", 10, {}, NumberError::kSyntax},
      {"+1", 10, {}, NumberError::kSyntax},
      {" 1", 10, {}, NumberError::kSyntax},
      {"1 ", 10, {}, NumberError::kSyntax},
      {"010", 100, {}, NumberError::kSyntax},
      {"00", 100, {}, NumberError::kSyntax},
      {"12ab", UINT64_MAX, {}, NumberError::kSyntax},
      {"0x1g", UINT64_MAX, {}, NumberError::kSyntax},
  };
  for (const Case& c : cases) {
    const NumberResult<uint64_t> n = parse_number(c.text, c.max);
    ASSERT_EQ(n.has_value(), !c.error) << '"' << c.text << '"';
    if (c.error) {
      EXPECT_EQ(n.error(), *c.error) << '"' << c.text << '"';
    } else {
      EXPECT_EQ(*n, *c.want) << '"' << c.text << '"';
    }
  }
}

TEST(Number, SignedValuesAndSeconds) {
  EXPECT_EQ(parse_signed("-5", -10, 10).value_or(0), -5);
  EXPECT_EQ(parse_signed("-0x80000000", INT32_MIN, INT32_MAX).value_or(0), INT32_MIN);
  EXPECT_EQ(parse_signed("-9223372036854775808", INT64_MIN, INT64_MAX).value_or(0), INT64_MIN);
  EXPECT_EQ(parse_signed("-0", -10, 10).error(), NumberError::kSyntax);
  EXPECT_EQ(parse_signed("+5", -10, 10).error(), NumberError::kSyntax);
  EXPECT_EQ(parse_signed("-11", -10, 10).error(), NumberError::kTooLarge);
  EXPECT_EQ(parse_signed("-1", 0, 10).error(), NumberError::kTooLarge);

  EXPECT_EQ(parse_seconds("2").value_or(-1), 2);
  EXPECT_EQ(parse_seconds("0.25").value_or(-1), 0.25);
  for (const char* bad : {"", "nan", "inf", "-1", "+1", "1e3", ".5", "5.", " 1", "0x10"})
    EXPECT_FALSE(parse_seconds(bad)) << bad;
}

TEST(Message, ExcerptIsBoundedAndEscaped) {
  EXPECT_EQ(excerpt("plain"), "plain");
  EXPECT_EQ(excerpt("a\x1b[2J\n\\"), "a\\x1b[2J\\n\\\\");
  EXPECT_EQ(excerpt(std::string(1000, 'x'), 80), std::string(80, 'x') + "...");
  // The same message whatever the digits of a too-large number.
  EXPECT_EQ(number_problem("4294967296", NumberError::kTooLarge, UINT32_MAX),
            "4294967296 is out of range (at most 4294967295)");
}

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    forget_inputs();
    dir_ = scratch_.path();
  }
  void TearDown() override { forget_inputs(); }
  std::string path(const char* name) const { return dir_ + "/" + name; }
  static void write(const std::string& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
  }
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  tarn::test::ScratchDir scratch_{"hostio_test"};
  std::string dir_;
};

TEST_F(Files, InputsAreBoundedAndNoted) {
  write(path("in"), "0123456789");
  auto too_large = read_input(path("in"), "--x", 9);
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error().status, kExitDataErr);
  EXPECT_NE(too_large.error().message.find("10 bytes, more than the 9"), std::string::npos)
      << too_large.error().message;
  auto bytes = read_input(path("in"), "--x 'in'", 10);
  ASSERT_TRUE(bytes) << bytes.error().message;
  EXPECT_EQ(bytes->size(), 10u);
  auto folder = read_input(dir_, "--x", 10);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().status, kExitNoInput);

  // The input, also under another name, is no output of the run.
  ASSERT_EQ(::link(path("in").c_str(), path("alias").c_str()), 0);
  OutputStream out;
  auto opened = out.open(path("alias"), "--log 'alias'");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().status, kExitCantCreate);
  EXPECT_NE(opened.error().message.find("the same file as the input --x 'in'"), std::string::npos)
      << opened.error().message;
  AtomicOutput atomic;
  EXPECT_FALSE(atomic.begin(path("in"), "--report 'in'"));
  EXPECT_EQ(read(path("in")), "0123456789");
}

TEST_F(Files, AScopeForgetsOnlyItsOwnInputs) {
  write(path("a"), "a");
  write(path("b"), "b");
  ASSERT_TRUE(read_input(path("a"), "--a", 10));
  {
    InputScope run;
    ASSERT_TRUE(read_input(path("b"), "--b", 10));
    EXPECT_FALSE(AtomicOutput().begin(path("b"), "--report"));
  }
  EXPECT_TRUE(AtomicOutput().begin(path("b"), "--report"));
  EXPECT_FALSE(AtomicOutput().begin(path("a"), "--report"));
}

TEST_F(Files, AtomicOutputAppearsWholeOrNotAtAll) {
  {
    AtomicOutput out;
    ASSERT_TRUE(out.begin(path("r.json"), "--report"));
    ASSERT_TRUE(out.write_all("partial"));
    // Abandoned (destroyed before commit): no target, no temporary file.
  }
  EXPECT_EQ(::access(path("r.json").c_str(), F_OK), -1);
  write(path("r.json"), "old");
  AtomicOutput out;
  ASSERT_TRUE(out.begin(path("r.json"), "--report"));
  EXPECT_EQ(out.temp_path().rfind(path(".r.json.")), 0u) << out.temp_path();
  EXPECT_EQ(read(path("r.json")), "old");  // untouched until the commit
  ASSERT_TRUE(out.write_all("new"));
  auto refused = out.commit(/*replace=*/false, false, "use --force");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, kExitCantCreate);
  EXPECT_EQ(refused.error().message, "--report exists; use --force");
  EXPECT_EQ(read(path("r.json")), "old");

  AtomicOutput again;
  ASSERT_TRUE(again.begin(path("r.json"), "--report"));
  ASSERT_TRUE(again.write_all("new"));
  auto done = again.commit(/*replace=*/true, false);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(read(path("r.json")), "new");
  std::string cmd = "ls -A '" + dir_ + "' | wc -l";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  int entries = -1;
  ASSERT_EQ(std::fscanf(p, "%d", &entries), 1);
  ::pclose(p);
  EXPECT_EQ(entries, 1);  // no temporary file left
}

TEST_F(Files, StreamKeepsTheFirstWriteError) {
  OutputStream out;
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  out.attach(full, "--log 'x'");
  std::string big(1 << 16, 'x');
  out.write(big);
  EXPECT_FALSE(out.close());
  EXPECT_EQ(out.failure(), "--log 'x': write failed: No space left on device");
  std::fclose(full);
}

}  // namespace
}  // namespace tarn::hostio

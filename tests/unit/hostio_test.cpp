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

namespace tarn::hostio {
namespace {

TEST(Number, StrictSyntax) {
  struct Case {
    const char* text;
    uint64_t max;
    std::optional<uint64_t> want;
    NumberError error = NumberError::kNone;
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
    const Number n = parse_number(c.text, c.max);
    EXPECT_EQ(n.error, c.error) << '"' << c.text << '"';
    if (c.want) {
      EXPECT_EQ(n.value, *c.want) << '"' << c.text << '"';
    }
  }
}

TEST(Number, SignedValuesAndSeconds) {
  EXPECT_EQ(parse_signed("-5", -10, 10).value, -5);
  EXPECT_EQ(parse_signed("-0x80000000", INT32_MIN, INT32_MAX).value, INT32_MIN);
  EXPECT_EQ(parse_signed("-9223372036854775808", INT64_MIN, INT64_MAX).value, INT64_MIN);
  EXPECT_EQ(parse_signed("-0", -10, 10).error, NumberError::kSyntax);
  EXPECT_EQ(parse_signed("+5", -10, 10).error, NumberError::kSyntax);
  EXPECT_EQ(parse_signed("-11", -10, 10).error, NumberError::kTooLarge);
  EXPECT_EQ(parse_signed("-1", 0, 10).error, NumberError::kTooLarge);

  double s = -1;
  EXPECT_TRUE(parse_seconds("2", &s) && s == 2);
  EXPECT_TRUE(parse_seconds("0.25", &s) && s == 0.25);
  for (const char* bad : {"", "nan", "inf", "-1", "+1", "1e3", ".5", "5.", " 1", "0x10"})
    EXPECT_FALSE(parse_seconds(bad, &s)) << bad;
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
    dir_ = ::testing::TempDir() + "hostio_test_" + std::to_string(::getpid());
    ::mkdir(dir_.c_str(), 0777);
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    forget_inputs();
  }
  std::string path(const char* name) const { return dir_ + "/" + name; }
  static void write(const std::string& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
  }
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string dir_;
};

TEST_F(Files, InputsAreBoundedAndNoted) {
  write(path("in"), "0123456789");
  std::vector<uint8_t> bytes;
  int status = 0;
  std::string error;
  EXPECT_FALSE(read_input(path("in"), "--x", 9, &bytes, &status, &error));
  EXPECT_EQ(status, kExitDataErr);
  EXPECT_NE(error.find("10 bytes, more than the 9"), std::string::npos) << error;
  ASSERT_TRUE(read_input(path("in"), "--x 'in'", 10, &bytes, &status, &error)) << error;
  EXPECT_EQ(bytes.size(), 10u);
  EXPECT_FALSE(read_input(dir_, "--x", 10, &bytes, &status, &error));
  EXPECT_EQ(status, kExitNoInput);

  // The input, also under another name, is no output of the run.
  ASSERT_EQ(::link(path("in").c_str(), path("alias").c_str()), 0);
  OutputStream out;
  EXPECT_FALSE(out.open(path("alias"), "--log 'alias'", &error));
  EXPECT_NE(error.find("the same file as the input --x 'in'"), std::string::npos) << error;
  AtomicOutput atomic;
  EXPECT_FALSE(atomic.begin(path("in"), "--report 'in'", &error));
  EXPECT_EQ(read(path("in")), "0123456789");
}

TEST_F(Files, AtomicOutputAppearsWholeOrNotAtAll) {
  std::string error;
  int status = 0;
  {
    AtomicOutput out;
    ASSERT_TRUE(out.begin(path("r.json"), "--report", &error)) << error;
    ASSERT_TRUE(out.write_all("partial", &error));
    // Abandoned (destroyed before commit): no target, no temporary file.
  }
  EXPECT_EQ(::access(path("r.json").c_str(), F_OK), -1);
  write(path("r.json"), "old");
  AtomicOutput out;
  ASSERT_TRUE(out.begin(path("r.json"), "--report", &error)) << error;
  EXPECT_EQ(out.temp_path().rfind(path(".r.json.")), 0u) << out.temp_path();
  EXPECT_EQ(read(path("r.json")), "old");  // untouched until the commit
  ASSERT_TRUE(out.write_all("new", &error));
  bool exists = false;
  EXPECT_FALSE(out.commit(/*replace=*/false, false, &status, &error, &exists));
  EXPECT_TRUE(exists);
  EXPECT_EQ(read(path("r.json")), "old");

  AtomicOutput again;
  ASSERT_TRUE(again.begin(path("r.json"), "--report", &error)) << error;
  ASSERT_TRUE(again.write_all("new", &error));
  ASSERT_TRUE(again.commit(/*replace=*/true, false, &status, &error)) << error;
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
  std::string error;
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

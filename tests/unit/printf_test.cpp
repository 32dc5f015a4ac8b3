/* printf's console sink, seen through the recording __sys_write0: how output
   is cut into batches of at most 15 characters, what the call returns, and
   what the console shows of a batch holding a NUL. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libc/host_names.h"
#include "tests/unit/runtime_console.h"

namespace {

using Batches = std::vector<std::string>;

class Printf : public testing::Test {
 protected:
  void SetUp() override { tarn::test::console_batches().clear(); }
  static const Batches& batches() { return tarn::test::console_batches(); }
};

TEST_F(Printf, CutsPlainTextIntoBatchesOf15) {
  const struct {
    const char* format;
    Batches expected;
  } cases[] = {
      {"", {}},
      {"x", {"x"}},
      {"exactly 15 char", {"exactly 15 char"}},
      {"sixteen chars!!!", {"sixteen chars!!", "!"}},
      {"thirty characters, no remains", {"thirty characte", "rs, no remains"}},
      {"Stress tests starting in 10 seconds\n", {"Stress tests st", "arting in 10 se", "conds\n"}},
      {"a\nb\nc\n", {"a\nb\nc\n"}},  // a newline does not end a batch
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "format \"" << c.format << "\"");
    tarn::test::console_batches().clear();
    EXPECT_EQ(dorn_printf(c.format), static_cast<int32_t>(std::string(c.format).size()));
    EXPECT_EQ(batches(), c.expected);
  }
}

TEST_F(Printf, CountsFillsAndConvertedText) {
  EXPECT_EQ(dorn_printf("%20s|%d", "x", -42), 24);
  EXPECT_EQ(batches(), (Batches{std::string(15, ' '), std::string(4, ' ') + "x|-42"}));
}

TEST_F(Printf, NulCountsButHidesTheRestOfItsBatch) {
  // 18 characters: the first batch holds the NUL at index 2, the second is whole.
  EXPECT_EQ(dorn_printf("ab%cdefghijklmnopqr", 0), 18);
  EXPECT_EQ(batches(), (Batches{"ab", "pqr"}));
}

TEST_F(Printf, EachCallFlushesItsOwnOutput) {
  EXPECT_EQ(dorn_printf("one"), 3);
  EXPECT_EQ(dorn_printf("%s", "two"), 3);
  EXPECT_EQ(batches(), (Batches{"one", "two"}));
}

}  // namespace

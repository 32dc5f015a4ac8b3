/* strnlen: the length up to the bound, reading nothing beyond it. */
#include <gtest/gtest.h>

#include "libc/host_names.h"
#include "tests/unit/runtime_memory.h"

namespace {

TEST(Strnlen, StopsAtTheNulOrTheBound) {
  const struct {
    const char* s;
    size_t maxlen;
    size_t expected;
  } cases[] = {
      {"abc", 2, 2}, {"abc", 3, 3}, {"abc", 100, 3}, {"abc", 0, 0}, {"", 5, 0}, {"", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "\"" << c.s << "\" maxlen=" << c.maxlen);
    EXPECT_EQ(dorn_strnlen(c.s, c.maxlen), c.expected);
  }
}

TEST(Strnlen, ReadsNoByteBeyondTheBound) {
  tarn::test::GuardedPage page;
  ASSERT_TRUE(page.ok());
  const char* s = page.place_at_end("abcd", 4);  // unterminated, the next byte faults
  EXPECT_EQ(dorn_strnlen(s, 4), 4u);
  EXPECT_EQ(dorn_strnlen(nullptr, 0), 0u);
}

}  // namespace

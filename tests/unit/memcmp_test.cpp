/* memcmp: the difference of the first differing bytes, compared unsigned. */
#include <gtest/gtest.h>

#include "libc/host_names.h"

namespace {

TEST(Memcmp, ReturnsTheDifferenceOfTheFirstDifferingBytes) {
  const struct {
    const char* s1;
    const char* s2;
    size_t n;
    int expected;
  } cases[] = {
      {"\xFF", "\x01", 1, 254},
      {"\x01", "\xFF", 1, -254},
      {"ab\x63", "ab\x64", 2, 0},
      {"ab\x63", "ab\x64", 3, -1},
      {"\x05\x01", "\x03\xFF", 2, 2},  // later differences do not
                                       // count
      {"same", "same", 4, 0},
      {"\x80", "\x7F", 1, 1},  // unsigned: 0x80 is the larger
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "n=" << c.n << " expected " << c.expected);
    EXPECT_EQ(dorn_memcmp(c.s1, c.s2, c.n), c.expected);
  }
  EXPECT_EQ(dorn_memcmp(nullptr, nullptr, 0), 0);  // n = 0 reads neither array
}

}  // namespace

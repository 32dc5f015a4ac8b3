/* strncpy: copy up to the NUL, pad with zeros to n, no terminator when the
   source is n or more long; reads stop at the NUL or after n bytes; inside
   the word-only window memory ends up as byte stores would leave it. */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "libc/host_names.h"
#include "tests/unit/runtime_memory.h"

namespace {

using tarn::test::GuardedPage;
using tarn::test::WindowMapping;

struct Case {
  const char* src;
  size_t n;
  std::string written;  // the n bytes the destination must receive
};

const Case kCases[] = {
    {"abc", 8, std::string("abc\0\0\0\0\0", 8)},
    {"abc", 3, "abc"},
    {"abc", 4, std::string("abc\0", 4)},
    {"abc", 0, ""},
    {"abcdef", 4, "abcd"},
    {"", 3, std::string(3, '\0')},
    {"/dev/di", 32, "/dev/di" + std::string(25, '\0')},
};

TEST(Strncpy, CopiesAndPadsAboveTheWindow) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "\"" << c.src << "\" n=" << c.n);
    char dst[40];
    std::memset(dst, '#', sizeof dst);
    EXPECT_EQ(dorn_strncpy(dst, c.src, c.n), dst);
    EXPECT_EQ(std::string(dst, c.n), c.written);
    EXPECT_EQ(dst[c.n], '#') << "wrote past n";
  }
}

TEST(Strncpy, ReadsNothingPastTheNulOrTheCount) {
  GuardedPage page;
  ASSERT_TRUE(page.ok());
  char dst[16];
  // Sources that end at the last readable byte: the next read would fault.
  EXPECT_EQ(dorn_strncpy(dst, page.place_at_end("ab", 3), sizeof dst), dst);
  EXPECT_EQ(std::string(dst, 4), std::string("ab\0\0", 4));
  EXPECT_EQ(dorn_strncpy(dst, page.place_at_end("wxyz", 4), 4), dst);
  EXPECT_EQ(std::string(dst, 4), "wxyz");
  EXPECT_EQ(dorn_strncpy(dst, nullptr, 0), dst);  // a count of 0 reads nothing
}

TEST(Strncpy, WindowCopiesLeaveMemoryAsByteStoresWould) {
  WindowMapping window;
  if (!window.mapped()) GTEST_SKIP() << "cannot map memory at 0x017FC000 on this machine";
  std::vector<uint8_t> expected(WindowMapping::kSize);
  for (uintptr_t dst = WindowMapping::kWindowEnd - 9; dst < WindowMapping::kWindowEnd + 1; dst++) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(testing::Message()
                   << std::hex << "dst 0x" << dst << std::dec << " \"" << c.src << "\" n=" << c.n);
      for (size_t i = 0; i < expected.size(); i++) expected[i] = static_cast<uint8_t>(0x80 | i);
      std::memcpy(window.begin(), expected.data(), expected.size());
      std::memcpy(&expected[dst - WindowMapping::kBase], c.written.data(), c.n);

      EXPECT_EQ(dorn_strncpy(reinterpret_cast<char*>(window.at(dst)), c.src, c.n),
                reinterpret_cast<char*>(window.at(dst)));
      ASSERT_EQ(std::memcmp(window.begin(), expected.data(), expected.size()), 0);
    }
  }
}

}  // namespace

/* memcpy: the word path and the byte tail for every alignment and short
   count, above the word-only window and on mapped memory inside it, where the
   word-merge stores must leave memory exactly as plain byte stores would,
   also beyond the window's end when the copy starts inside it. */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "libc/host_names.h"
#include "tests/unit/runtime_memory.h"

namespace {

using tarn::test::WindowMapping;

TEST(Memcpy, CopiesEveryAlignmentAndCountAboveTheWindow) {
  alignas(8) uint8_t src[32];
  alignas(8) uint8_t dst[32];
  for (size_t i = 0; i < sizeof src; i++) src[i] = static_cast<uint8_t>(i + 1);
  for (size_t dst_off = 0; dst_off < 4; dst_off++) {
    for (size_t src_off = 0; src_off < 4; src_off++) {
      for (size_t n = 0; n <= 13; n++) {
        SCOPED_TRACE(testing::Message() << "dst+" << dst_off << " src+" << src_off << " n=" << n);
        std::memset(dst, 0xEE, sizeof dst);
        EXPECT_EQ(dorn_memcpy(dst + dst_off, src + src_off, n), dst + dst_off);
        for (size_t i = 0; i < sizeof dst; i++) {
          bool inside = i >= dst_off && i < dst_off + n;
          ASSERT_EQ(dst[i], inside ? src[src_off + i - dst_off] : 0xEE) << "byte " << i;
        }
      }
    }
  }
}

TEST(Memcpy, WindowCopiesLeaveMemoryAsByteStoresWould) {
  WindowMapping window;
  if (!window.mapped()) GTEST_SKIP() << "cannot map memory at 0x017FC000 on this machine";
  alignas(8) uint8_t src[32];
  for (size_t i = 0; i < sizeof src; i++) src[i] = static_cast<uint8_t>(0xA0 + i);

  std::vector<uint8_t> expected(WindowMapping::kSize);
  // Destinations at the start of the mapping and just below and above the window end.
  std::vector<uintptr_t> dsts = {WindowMapping::kBase, WindowMapping::kBase + 1};
  for (uintptr_t a = WindowMapping::kWindowEnd - 12; a < WindowMapping::kWindowEnd + 2; a++)
    dsts.push_back(a);
  for (uintptr_t dst : dsts) {
    for (size_t src_off = 0; src_off < 4; src_off++) {
      for (size_t n = 0; n <= 13; n++) {
        SCOPED_TRACE(testing::Message() << std::hex << "dst 0x" << dst << std::dec << " src+"
                                        << src_off << " n=" << n);
        for (size_t i = 0; i < expected.size(); i++) expected[i] = static_cast<uint8_t>(i * 7);
        std::memcpy(window.begin(), expected.data(), expected.size());
        for (size_t i = 0; i < n; i++) expected[dst - WindowMapping::kBase + i] = src[src_off + i];

        EXPECT_EQ(dorn_memcpy(window.at(dst), src + src_off, n), window.at(dst));
        ASSERT_EQ(std::memcmp(window.begin(), expected.data(), expected.size()), 0);
      }
    }
  }
}

}  // namespace

// The result type: a value or an Error, moved out without copies, and the
// void form; what every fallible operation of the project returns.
#include "common/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tarn {
namespace {

Result<std::unique_ptr<int>> make(bool ok) {
  if (!ok) return fail(kExitNoInput, "cannot open 'x'");
  return std::make_unique<int>(7);
}

Result<void> check(int v) {
  if (v < 0) return fail(kExitUsage, "negative");
  return {};
}

// Passes a failure on unchanged, as callers do.
Result<int> doubled(bool ok) {
  auto p = make(ok);
  if (!p) return Unexpected(std::move(p).error());
  return **p * 2;
}

TEST(Result, HoldsAValueOrAnError) {
  auto good = make(true);
  ASSERT_TRUE(good);
  std::unique_ptr<int> owned = std::move(good).value();  // a move-only value moves out
  EXPECT_EQ(*owned, 7);

  auto bad = make(false);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().status, kExitNoInput);
  EXPECT_EQ(bad.error().message, "cannot open 'x'");

  EXPECT_EQ(doubled(true).value_or(0), 14);
  EXPECT_EQ(doubled(false).error().message, "cannot open 'x'");
}

TEST(Result, VoidFormAndOtherErrorTypes) {
  EXPECT_TRUE(check(1));
  const Result<void> refused = check(-1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, kExitUsage);

  enum class Why { kSyntax };
  const Expected<std::string, Why> e = Unexpected(Why::kSyntax);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), Why::kSyntax);
  const Expected<std::string, Why> v = std::string("text");
  EXPECT_EQ(*v, "text");
  EXPECT_EQ(v->size(), 4u);
}

}  // namespace
}  // namespace tarn

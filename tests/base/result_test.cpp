#include "base/result.h"

#include <gtest/gtest.h>

namespace vantlecor::base {
namespace {

Result<int> parse_positive(int v) {
  if (v <= 0) return fail("not positive", "range");
  return v;
}

Result<int> doubled(int v) {
  int x = VTRY(parse_positive(v));
  return x * 2;
}

TEST(Result, TryPropagatesErrorAndValue) {
  EXPECT_EQ(doubled(4).value(), 8);
  auto bad = doubled(-1);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "not positive");
  EXPECT_TRUE(bad.error().is("range"));
}

TEST(Result, WrapKeepsCauseChain) {
  Error e = Error::wrap("failed to write config file", Error("disk full"));
  EXPECT_EQ(e.message, "failed to write config file");
  EXPECT_EQ(e.chain(), "failed to write config file: disk full");
}

}  // namespace
}  // namespace vantlecor::base

#include "base/result.h"

#include <gtest/gtest.h>

#include <string>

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

// A plain std::expected converts to a Result, value and error alike; a Status is a Result of
// nothing, and VTRY unwraps inside one.
TEST(Result, PlainExpectedConvertsAndStatusCarriesErrors) {
  Result<std::string> text = std::expected<std::string, Error>("3");
  EXPECT_EQ(text.value(), "3");
  Result<int> failed = std::expected<int, Error>(std::unexpected(Error("gone", "range")));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is("range"));
  auto check = [](int v) -> Status {
    VTRY(parse_positive(v));
    return {};
  };
  EXPECT_TRUE(check(1).has_value());
  EXPECT_EQ(check(-2).error().message, "not positive");
}

TEST(Result, WrapKeepsCauseChain) {
  Error e = Error::wrap("failed to write config file", Error("disk full"));
  EXPECT_EQ(e.message, "failed to write config file");
  EXPECT_EQ(e.chain(), "failed to write config file: disk full");
}

}  // namespace
}  // namespace vantlecor::base

#include "base/regex.h"

#include <gtest/gtest.h>

#include <string>

namespace vantlecor::base {
namespace {

// A search that runs out of the library's match limit is an error, not "no match"; the plain
// find still reads it as none, and an ordinary miss is no error.
TEST(Regex, ASearchTheLibraryCannotFinishIsAnErrorNotAMiss) {
  const Regex runaway("runaway", "(x+x+)+y");
  const std::string subject = std::string(40, 'x') + "zy";
  const auto failed = runaway.find_checked(subject);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message.starts_with("runaway regex search: ")) << failed.error().message;
  EXPECT_FALSE(runaway.find(subject));

  const auto missed = runaway.find_checked("xxy z", 3);
  ASSERT_TRUE(missed);
  EXPECT_FALSE(*missed);
  const auto found = runaway.find_checked("a xxy");
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->whole.begin, 2u);
  EXPECT_EQ((*found)->whole.end, 5u);
}

}  // namespace
}  // namespace vantlecor::base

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

// A declined match is no match where it starts: the search goes on from the next character,
// never from inside one. A pass with no match copies nothing and says so; the buffer is reused.
TEST(Regex, ReplaceIntoSkipsDeclinedMatchesByWholeCharacters) {
  const Regex words("words", "\\w+");
  const auto mark = [](std::string& out, const RegexMatch&) { out += "<>"; };
  const auto not_at_start = [](std::string_view, const RegexMatch& m) { return m.whole.begin != 0; };
  std::string out = "stale";
  ASSERT_TRUE(words.replace_all_into("\u00E9bc d", out, mark, not_at_start).value_or(false));
  EXPECT_EQ(out, "\u00E9<> <>");
  ASSERT_TRUE(words.replace_all_into("ab cd", out, mark, {}).value_or(false));
  EXPECT_EQ(out, "<> <>");

  const std::size_t capacity = out.capacity();
  const auto none = words.replace_all_into("  ", out, mark, {});
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_EQ(out, "");
  EXPECT_EQ(out.capacity(), capacity);
}

// A replacement whose search the library cannot finish says so, and keeps nothing it did not
// read: the text from that search on is not copied through as if it had been checked.
TEST(Regex, ReplaceIntoStopsAtASearchItCannotFinish) {
  const Regex runaway("runaway", "(x+x+)+y|q");
  const std::string subject = "aqb " + std::string(40, 'x') + "z tail";
  std::string out;
  const auto replaced = runaway.replace_all_into(subject, out, [](std::string& o, const RegexMatch&) { o += "Q"; }, {});
  ASSERT_FALSE(replaced);
  EXPECT_TRUE(replaced.error().message.starts_with("runaway regex search: ")) << replaced.error().message;
  EXPECT_EQ(out, "aQ");  // the failed search began right after the match
}

}  // namespace
}  // namespace vantlecor::base

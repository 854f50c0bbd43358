#include <gtest/gtest.h>

#include "retrieval/structured.h"
#include "watch/text_key.h"

namespace vantlecor::watch {
namespace {

TEST(ChatTextKey, IsTheFnvHashOfTheCollapsedLowerCasedWords) {
  EXPECT_EQ(retrieval::collapse_whitespace("  Hello\tWORLD\n  "), "hello world");
  EXPECT_EQ(retrieval::collapse_whitespace("\u00A0\u00C9T\u00C9 \u3000 x"), "\u00E9t\u00E9 x");
  // The published FNV-1a 64 values of "", "a" and "foobar".
  EXPECT_EQ(text_fnv_key(""), "cbf29ce484222325");
  EXPECT_EQ(text_fnv_key(" \n "), "cbf29ce484222325");
  EXPECT_EQ(text_fnv_key("  A\t"), "af63dc4c8601ec8c");
  EXPECT_EQ(text_fnv_key("FooBar"), "85944171f73967e8");
  EXPECT_EQ(text_fnv_key("see  You\nlater"), text_fnv_key("see you later"));
  EXPECT_NE(text_fnv_key("see you later"), text_fnv_key("see you late"));
}

}  // namespace
}  // namespace vantlecor::watch

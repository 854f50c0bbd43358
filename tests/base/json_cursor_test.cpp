#include "base/json_cursor.h"

#include <gtest/gtest.h>

#include "base/json.h"

namespace vantlecor::base {
namespace {

// Skipping a value checks the same syntax the full parser does.
TEST(JsonCursor, SkipsWhatTheParserAcceptsAndRefusesWhatItRefuses) {
  const char* texts[] = {
      R"({"a":[1,-2.5e3,true,false,null,{"b":"c\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00"}]})",
      R"(  [ ]  )",
      R"({})",
      R"("x")",
      R"(0)",
      R"(-0.0)",
      R"({"a":1,})",
      R"([1,])",
      R"({"a" 1})",
      R"({,})",
      R"([01])",
      R"(1.)",
      R"(.5)",
      R"(1e)",
      R"(tru)",
      R"("\x")",
      R"("\ud800")",
      R"("\udc00x")",
      "\"a\tb\"",
      R"({"a":1} x)",
      R"([)",
      "",
      // UTF-8: well-formed, then cut, overlong, a surrogate, past U+10FFFF, a stray continuation.
      "\"caf\xC3\xA9 \xF0\x9F\x98\x80\"",
      "\"caf\xC3\"",
      "{\"a\xC0\xAF\":1}",
      "\"\xED\xA0\x80\"",
      "\"\xF4\x90\x80\x80\"",
      "[\"\x80\\n\"]",
  };
  for (const char* text : texts) {
    JsonCursor in(text);
    const bool ours = in.skip_value() && in.at_end();
    EXPECT_EQ(ours, parse_json(text).has_value()) << text << ": " << in.error();
  }
}

TEST(JsonCursor, ReadsStringsAndNumbersAsAsked) {
  JsonCursor in(R"({"s":"caf\u00e9 \ud83d\ude00","u":4294967295,"big":4294967296,"f":-1.5e-3})");
  ASSERT_TRUE(in.begin_object());
  std::string key, s;
  bool first = true;
  ASSERT_TRUE(in.next_key(first, key));
  EXPECT_EQ(key, "s");
  ASSERT_TRUE(in.read_string(s));
  EXPECT_EQ(s, "caf\xC3\xA9 \xF0\x9F\x98\x80");
  ASSERT_TRUE(in.next_key(first, key));
  std::uint32_t u = 0;
  ASSERT_TRUE(in.read_u32(u));
  EXPECT_EQ(u, 4294967295u);
  ASSERT_TRUE(in.next_key(first, key));
  EXPECT_FALSE(in.read_u32(u));
  EXPECT_TRUE(in.failed());

  for (const char* not_u32 : {"-1", "1.0", "1e2", "\"1\""}) {
    JsonCursor n(not_u32);
    EXPECT_FALSE(n.read_u32(u)) << not_u32;
  }
  JsonCursor f("-1.5e-3");
  double d = 0;
  ASSERT_TRUE(f.read_f64(d));
  EXPECT_DOUBLE_EQ(d, -0.0015);
  std::int32_t i = 0;
  JsonCursor low("-2147483648");
  ASSERT_TRUE(low.read_i32(i));
  EXPECT_EQ(i, -2147483647 - 1);
  JsonCursor over("2147483648");
  EXPECT_FALSE(over.read_i32(i));

  JsonCursor bad("\"ok\\n\xFF\"");
  EXPECT_FALSE(bad.read_string(s));
  EXPECT_EQ(bad.error(), "ill-formed UTF-8 in a string");
}

}  // namespace
}  // namespace vantlecor::base

#include "base/json.h"

#include <gtest/gtest.h>

namespace vantlecor::base {
namespace {

TEST(Json, SortedAndDeclaredOrderObjects) {
  const char* text = R"({"zeta":1,"alpha":{"b":2,"a":1}})";
  EXPECT_EQ(compact(parse_json(text).value()), R"({"alpha":{"a":1,"b":2},"zeta":1})");
  EXPECT_EQ(compact(parse_ordered_json(text).value()), text);
  OrderedJson built;
  built["name"] = "x";
  built["id"] = 1;
  EXPECT_EQ(compact(built), R"({"name":"x","id":1})");
  EXPECT_EQ(pretty(Json{{"a", 1}}), "{\n  \"a\": 1\n}");
}

TEST(Json, ParseErrorsAreValuesWithTheParserText) {
  auto r = parse_json("{\"a\":");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "[json.exception.parse_error.101] parse error at line 1, column 6: syntax error while parsing "
            "value - unexpected end of input; expected '[', '{', or a literal");
  EXPECT_FALSE(parse_ordered_json("[1,]"));
  EXPECT_FALSE(parse_json(""));
  EXPECT_FALSE(parse_json("{} trailing"));
}

TEST(Json, InvalidUtf8IsReplacedNotThrown) {
  Json j = std::string("ok\xff");
  EXPECT_EQ(compact(j), "\"ok\xEF\xBF\xBD\"");
  EXPECT_EQ(compact(Json(std::string("caf\xC3\xA9"))), "\"caf\xC3\xA9\"");
}

}  // namespace
}  // namespace vantlecor::base

#include "base/json.h"

#include <gtest/gtest.h>

#include <limits>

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
TEST(Json, StrictParseRefusesARepeatedKeyAtAnyDepth) {
  const struct {
    const char* text;
    bool ok;
  } cases[] = {
      {R"({"a":1,"b":{"c":[1,{"d":2}]}})", true},
      {R"({"a":1,"a":1})", false},
      {R"({"a":{"b":1,"b":2}})", false},
      {R"([{"k":1},{"k":2}])", true},  // the same key in two objects is fine
      {R"([{"k":1,"k":2}])", false},
      {R"({"a":1} x)", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto parsed = parse_json_strict(c.text);
    EXPECT_EQ(parsed.has_value(), c.ok) << c.text;
    if (parsed) {
      EXPECT_EQ(*parsed, Json::parse(c.text)) << c.text;
    }
  }
  EXPECT_EQ(parse_json_strict(R"({"a":1,"a":2})").error().message, "duplicate key \"a\"");
}

TEST(Json, WriterKeepsKeyOrderAndWritesFloatsInTheirShortestForm) {
  JsonObjectWriter w;
  w.string("z", "q\"\xFF")
      .number("n", 256)
      .f32("t", 0.2f)
      .f32("p", 1.15f)
      .f32("m", 0.05f)
      .boolean("b", false)
      .raw("s", "[]")
      .f32("bad", std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(
      w.finish(),
      "{\"z\":\"q\\\"\xEF\xBF\xBD\",\"n\":256,\"t\":0.2,\"p\":1.15,\"m\":0.05,\"b\":false,\"s\":[],\"bad\":null}");
  EXPECT_EQ(json_f32(2.0f), "2");
}

}  // namespace vantlecor::base

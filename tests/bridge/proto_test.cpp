#include "proto.h"

#include <gtest/gtest.h>

#include "base/json.h"

namespace vantlecor::bridge {
namespace {

const Json kCached = Json::parse(R"({"nextCursor":"x","tools":[{"name":"search"}]})");

std::string answer(const std::string& message, const Json* cached = nullptr) {
  auto reply = local_answer(Json::parse(message), "Say \u2192 this \u2014 now.", cached);
  return reply ? base::compact(*reply) : "<none>";
}

TEST(LocalAnswer, AnswersEachRequestKindAndNeverANotification) {
  struct Case {
    std::string message;
    std::string expected;
  } cases[] = {
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", "<none>"},
      {R"({"id":null,"method":"ping"})", "<none>"},
      {R"([{"id":1,"method":"ping"}])", "<none>"},
      {R"("ping")", "<none>"},
      {R"(7)", "<none>"},
      {R"({"method":"ping","jsonrpc":"2.0","id":1})", R"({"id":1,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":0,"method":"ping"})", R"({"id":0,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":false,"method":"ping"})", R"({"id":false,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":"","method":"ping"})", R"({"id":"","jsonrpc":"2.0","result":{}})"},
      {R"({"id":{"b":1,"a":[2]},"method":"ping"})", R"({"id":{"a":[2],"b":1},"jsonrpc":"2.0","result":{}})"},
      {R"({"id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})",
       R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"Vantlecor Vault MCP","version":"0.1.0"}}})"},
      {R"({"id":1,"method":"initialize","params":{"protocolVersion":""}})",
       R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"","serverInfo":{"name":"Vantlecor Vault MCP","version":"0.1.0"}}})"},
      {R"({"id":1,"method":"initialize","params":{"protocolVersion":20250618}})",
       R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2025-06-18","serverInfo":{"name":"Vantlecor Vault MCP","version":"0.1.0"}}})"},
      {R"({"id":1,"method":"initialize","params":[]})",
       R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2025-06-18","serverInfo":{"name":"Vantlecor Vault MCP","version":"0.1.0"}}})"},
      {R"({"id":1,"method":"tools/list"})", R"({"id":1,"jsonrpc":"2.0","result":{"tools":[]}})"},
      {R"({"id":1,"method":"tools/call","params":{"name":"x"}})",
       "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"Say \u2192 this \u2014 "
       "now.\",\"type\":\"text\"}],\"isError\":true}}"},
      {R"({"id":1,"method":"resources/list"})",
       "{\"error\":{\"code\":-32603,\"message\":\"Say \u2192 this \u2014 now.\"},\"id\":1,\"jsonrpc\":\"2.0\"}"},
      {R"({"id":1,"method":"Initialize"})",
       "{\"error\":{\"code\":-32603,\"message\":\"Say \u2192 this \u2014 now.\"},\"id\":1,\"jsonrpc\":\"2.0\"}"},
      {R"({"id":1})",
       "{\"error\":{\"code\":-32603,\"message\":\"Say \u2192 this \u2014 now.\"},\"id\":1,\"jsonrpc\":\"2.0\"}"},
      {R"({"id":1,"method":5})",
       "{\"error\":{\"code\":-32603,\"message\":\"Say \u2192 this \u2014 now.\"},\"id\":1,\"jsonrpc\":\"2.0\"}"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer(c.message), c.expected) << c.message;
}

TEST(LocalAnswer, ToolsListServesTheCachedResultWhole) {
  EXPECT_EQ(answer(R"({"id":9,"method":"tools/list"})", &kCached),
            R"({"id":9,"jsonrpc":"2.0","result":{"nextCursor":"x","tools":[{"name":"search"}]}})");
}

TEST(ParseJson, AcceptsOneValueWithJsonWhiteSpaceAndLimitsNesting) {
  EXPECT_TRUE(parse_json(" \t{\"a\":1}\r\n"));
  EXPECT_TRUE(parse_json(std::string(127, '[') + std::string(127, ']')));
  auto deep = parse_json(std::string(128, '[') + std::string(128, ']'));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, "recursion limit exceeded at line 1 column 128");
  auto deep_objects = parse_json("{\"a\":" + std::string(127, '[') + std::string(127, ']') + "}");
  ASSERT_FALSE(deep_objects);
  EXPECT_EQ(deep_objects.error().message, "recursion limit exceeded at line 1 column 132");

  auto two = parse_json("{} {}");
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().message, "trailing characters at line 1 column 4");
  for (std::string bad : {"", "\xC2\xA0{}", "{\"a\":}", "\xEF\xBB\xBF{}", "{\"a\":1"}) {
    auto r = parse_json(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_NE(r.error().message.find(" at line 1 column "), std::string::npos) << r.error().message;
  }
}

TEST(CompactJson, WritesSortedMembersAndOnlyTheRequiredEscapes) {
  Json reply = Json::parse(R"({"result":{"text":"a\nb\tc\u001bd\u007f\"\\/é→"},"jsonrpc":"2.0","id":3})");
  EXPECT_EQ(
      base::compact(reply),
      "{\"id\":3,\"jsonrpc\":\"2.0\",\"result\":{\"text\":\"a\\nb\\tc\\u001bd\x7f\\\"\\\\/\xC3\xA9\xE2\x86\x92\"}}");
}

}  // namespace
}  // namespace vantlecor::bridge

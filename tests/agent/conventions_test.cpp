// What every tool shares: arguments decoded into the tool's own record with the reader's
// messages (and the tool never run past a refusal), limits clamped, the time-window properties.
#include "agent/tools/conventions.h"

#include <gtest/gtest.h>

#include <atomic>

#include "agent/loop_run.h"
#include "agent_cloud.h"

namespace vantlecor::agent::tools {
namespace {

namespace rec = base::record;
using Json = base::Json;

struct Args {
  std::string query;
  std::optional<std::uint32_t> limit;
  std::optional<std::string> min_timestamp;
  bool include_sent = false;
  bool operator==(const Args&) const = default;
};
const rec::FieldOps kArgsFieldList[] = {
    VRECORD_FIELD(Args, query, rec::Str, true),
    VRECORD_FIELD(Args, limit, rec::Opt<rec::U32>),
    VRECORD_FIELD(Args, min_timestamp, rec::Opt<rec::Str>),
    VRECORD_FIELD(Args, include_sent, rec::Bool),
};
const rec::RecordFields kArgsFields{"Args", kArgsFieldList, true};

TEST(ToolArguments, DecodeFromAnObjectOrAnArrayInFieldOrder) {
  const std::pair<const char*, Args> cases[] = {
      {R"({"query":"a"})", {"a"}},
      {R"({"query":"é","limit":null,"min_timestamp":null})", {"é"}},
      {R"({"include_sent":true,"limit":0,"query":"a","min_timestamp":"2026-05-07T00:00:00Z"})",
       {"a", 0, "2026-05-07T00:00:00Z", true}},
      {R"(["a"])", {"a"}},
      {R"(["a",3,null,true])", {"a", 3, std::nullopt, true}},
  };
  for (const auto& [json, expected] : cases) {
    SCOPED_TRACE(json);
    auto args = decode_args<Args>(Json::parse(json), kArgsFields);
    ASSERT_TRUE(args) << args.error().text();
    EXPECT_EQ(*args, expected);
  }
}

TEST(ToolArguments, RefusalsCarryTheReadersMessage) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({})", "missing field `query`"},
      {R"({"query":"a","q":1})", "unknown field `q`, expected one of `query`, `limit`, `min_timestamp`, `include_sent`"},
      {R"({"query":"a","limit":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"query":"a","limit":1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"query":"a","limit":"5"})", "invalid type: string \"5\", expected u32"},
      {R"({"query":"a","include_sent":null})", "invalid type: null, expected a boolean"},
      {R"({"query":7})", "invalid type: integer `7`, expected a string"},
      {R"([])", "invalid length 0, expected struct Args with 4 elements"},
      {R"(["a",1,null,true,5])", "invalid length 5, expected fewer elements in array"},
      {R"("find it")", "invalid type: string \"find it\", expected struct Args"},
  };
  for (const auto& [json, message] : cases) {
    SCOPED_TRACE(json);
    auto args = decode_args<Args>(Json::parse(json), kArgsFields);
    ASSERT_FALSE(args);
    EXPECT_EQ(args.error().text(), std::string("Invalid arguments: ") + message);
  }
}

TEST(ToolArguments, ARefusedCallNeverRunsAndTheModelReadsWhy) {
  class SearchTool final : public AgentTool {
   public:
    std::string_view name() const override { return "search"; }
    std::string_view description() const override { return "Searches."; }
    Json parameters() const override { return Json::object(); }
    ToolOutcome<Json> run(Json arguments, const ToolContext&) const override {
      auto args = decode_args<Args>(arguments, kArgsFields);
      if (!args) return std::unexpected(args.error());
      ++runs;
      return Json{{"query", args->query}};
    }
    mutable std::atomic<int> runs{0};
  };
  auto tool = std::make_shared<SearchTool>();
  agent::testing::AgentCloud cloud;
  cloud.push(agent::testing::sse_answer({agent::testing::tool_call_event("c1", "search", R"({"query":"a","bogus":1})"),
                                  agent::testing::tool_call_event("c2", "search", R"(["a","many"])"),
                                  agent::testing::stop_event("tool_calls")}));
  AgentLoopConfig config;
  config.context.session_token = "tok";
  config.registry = *agent_tool_registry_new(std::vector<std::shared_ptr<const AgentTool>>{tool});
  config.cloud = cloud.options();
  AgentRuns runs;
  auto receiver = runs.spawn(config, {{"user", "q", std::nullopt, std::nullopt}});
  while (receiver.recv()) {
  }
  EXPECT_EQ(tool->runs.load(), 0);
  const auto messages = cloud.bodies().at(1)["messages"];
  EXPECT_EQ(messages[2]["content"],
            "{\"error\":\"Invalid arguments: unknown field `bogus`, expected one of `query`, `limit`, "
            "`min_timestamp`, `include_sent`\"}");
  EXPECT_EQ(messages[3]["content"], "{\"error\":\"Invalid arguments: invalid type: string \\\"many\\\", expected u32\"}");
}

TEST(ToolLimits, AbsentIsTheDefaultZeroIsOneAboveIsTheMaximum) {
  const std::pair<std::optional<std::uint32_t>, std::uint32_t> cases[] = {
      {std::nullopt, 8}, {0, 1}, {1, 1}, {25, 25}, {26, 25}, {4'000'000'000u, 25}};
  for (const auto& [given, expected] : cases) EXPECT_EQ(clamp_limit(given, 8, 25), expected);
}

TEST(ToolSchema, TheSharedTimeWindowPropertiesWithTheirEmDash) {
  EXPECT_EQ(base::compact(schema_min_timestamp_prop()),
            "{\"description\":\"Start of time range \u2014 RFC 3339 / ISO 8601 UTC timestamp, e.g. "
            "'2026-05-07T00:00:00Z'. Optional. Inclusive.\",\"type\":\"string\"}");
  EXPECT_EQ(base::compact(schema_max_timestamp_prop()),
            "{\"description\":\"End of time range \u2014 RFC 3339 / ISO 8601 UTC timestamp, e.g. "
            "'2026-05-14T23:59:59Z'. Optional. Inclusive.\",\"type\":\"string\"}");
}

}  // namespace
}  // namespace vantlecor::agent::tools

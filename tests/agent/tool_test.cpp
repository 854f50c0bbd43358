// The tool registry of one run, the failure texts the model reads, and a tool job that throws.
#include "agent/tool.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vantlecor::agent {
namespace {

class NamedTool final : public AgentTool {
 public:
  explicit NamedTool(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  std::string_view description() const override { return "Does one thing. Then more."; }
  base::Json parameters() const override { return {{"type", "object"}, {"additionalProperties", false}}; }
  ToolOutcome<base::Json> run(base::Json, const ToolContext&) const override { return base::Json::object(); }

 private:
  std::string name_;
};

std::vector<std::shared_ptr<const AgentTool>> tools(std::initializer_list<const char*> names) {
  std::vector<std::shared_ptr<const AgentTool>> out;
  for (const char* name : names) out.push_back(std::make_shared<NamedTool>(name));
  return out;
}

TEST(ToolRegistry, LooksUpByExactNameAndRendersOneDefinitionPerTool) {
  auto registry = agent_tool_registry_new(tools({"search_messages", "list_calendar", "web_fetch"}));
  ASSERT_TRUE(registry);
  EXPECT_EQ((*registry)->size(), 3u);
  EXPECT_TRUE(tool_registry_get(**registry, "search_messages"));
  EXPECT_EQ(tool_registry_get(**registry, "list_calendar")->name(), "list_calendar");
  for (const char* absent : {"Search_Messages", "SEARCH_MESSAGES", "search_messages ", ""}) {
    EXPECT_FALSE(tool_registry_get(**registry, absent)) << absent;
  }
  std::vector<std::string> names;
  for (const base::Json& d : tool_definitions(**registry)) {
    EXPECT_EQ(base::compact(d), R"({"function":{"description":"Does one thing. Then more.","name":")" +
                                    d["function"]["name"].get<std::string>() +
                                    R"(","parameters":{"additionalProperties":false,"type":"object"}},"type":"function"})");
    names.push_back(d["function"]["name"]);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"list_calendar", "search_messages", "web_fetch"}));
}

TEST(ToolRegistry, EmptyAndDuplicateLists) {
  auto empty = agent_tool_registry_new({});
  ASSERT_TRUE(empty);
  EXPECT_TRUE((*empty)->empty());
  EXPECT_TRUE(tool_definitions(**empty).empty());
  EXPECT_FALSE(tool_registry_get(**empty, "search_messages"));

  auto twice = agent_tool_registry_new(tools({"web_fetch", "list_calendar", "web_fetch"}));
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message, "duplicate tool name registered: web_fetch");
}

TEST(ToolError, TextsTheModelReads) {
  base::Error storage = base::Error::wrap("prepare search_contacts_by_name", base::Error("no such table: x"));
  EXPECT_EQ(ToolError::invalid_arguments("query must not be empty").text(),
            "Invalid arguments: query must not be empty");
  EXPECT_EQ(ToolError::execution_failed(storage).text(),
            "Tool execution failed: prepare search_contacts_by_name: no such table: x");
  EXPECT_EQ(ToolError::unavailable("propose_schedule can only be called inside a Task.").text(),
            "Tool unavailable: propose_schedule can only be called inside a Task.");
}

TEST(ToolJob, AJobThatThrowsIsATaskPanic) {
  auto outcome = run_tool_job("search_contacts", []() -> ToolOutcome<int> { throw std::runtime_error("boom"); });
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind, ToolError::Kind::ExecutionFailed);
  const std::string text = outcome.error().text();
  EXPECT_TRUE(text.starts_with("Tool execution failed: search_contacts task panicked: task ")) << text;
  EXPECT_TRUE(text.ends_with(" panicked with message \"boom\"")) << text;
  EXPECT_EQ(*run_tool_job("x", []() -> ToolOutcome<int> { return 4; }), 4);
}

}  // namespace
}  // namespace vantlecor::agent

// Agent events as the windows read them: every variant's JSON with "type" first, and one emit
// reaching every open window.
#include "agent/events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "base/json.h"
#include "shell/headless_shell.h"
#include "support/recording_pages.h"

namespace vantlecor::agent {
namespace {

TEST(AgentEventJson, EveryVariantTypeFirstMembersInOrder) {
  const std::pair<AgentEvent, std::string> cases[] = {
      {event::IterationStart{1}, R"({"type":"iteration_start","iteration":1})"},
      {event::Content{"say \"hi\" \\ é\n"}, R"({"type":"content","text":"say \"hi\" \\ é\n"})"},
      {event::ToolStart{"c1", "search_messages", "{\"q\":1}"},
       R"({"type":"tool_start","tool_call_id":"c1","tool_name":"search_messages","arguments_preview":"{\"q\":1}"})"},
      {event::ToolEnd{"c1", "search_messages", false, "x"},
       R"({"type":"tool_end","tool_call_id":"c1","tool_name":"search_messages","success":false,"result_preview":"x"})"},
      {event::IterationStop{2, "tool_calls"}, R"({"type":"iteration_stop","iteration":2,"finish_reason":"tool_calls"})"},
      {event::Final{"done", 15, LoopOutcome::Completed},
       R"({"type":"final","text":"done","iterations":15,"outcome":"completed"})"},
      {event::Final{"", 1, LoopOutcome::IterationLimit},
       R"({"type":"final","text":"","iterations":1,"outcome":"iteration_limit"})"},
      {event::Final{"", 1, LoopOutcome::RelayError}, R"({"type":"final","text":"","iterations":1,"outcome":"relay_error"})"},
      {event::DocumentSaved{"/home/a/Documents/r.md", "r.md"},
       R"({"type":"document_saved","path":"/home/a/Documents/r.md","filename":"r.md"})"},
      {event::Error{"Not signed in."}, R"({"type":"error","message":"Not signed in."})"},
  };
  for (const auto& [e, json] : cases) {
    SCOPED_TRACE(json);
    EXPECT_EQ(agent_event_json(e), json);
    EXPECT_TRUE(base::parse_json_strict(agent_event_json(e)));
  }
}

using test::RecordingPages;

TEST(AgentEventEmit, ReachesEveryWindowAndTheShellsListeners) {
  RecordingPages pages;
  shell::HeadlessShell shell(pages);
  std::vector<base::Json> heard;
  shell.listen("agent:event", [&](const base::Json& payload) { heard.push_back(payload); });
  for (const char* label : {"main", "sidekick", "dictation-hud"}) {
    ASSERT_TRUE(shell.create_window({.label = label, .url = "/index.html", .title = label}).has_value());
  }
  const AgentEvent e = event::Content{"a \"quoted\" piece"};
  emit_agent_event(shell, e);
  std::vector<std::string> labels;
  for (const auto& [label, name, payload] : pages.pushed) {
    EXPECT_EQ(name, "agent:event");
    EXPECT_EQ(payload, R"({"type":"content","text":"a \"quoted\" piece"})");
    labels.push_back(label);
  }
  std::sort(labels.begin(), labels.end());
  EXPECT_EQ(labels, (std::vector<std::string>{"dictation-hud", "main", "sidekick"}));
  EXPECT_EQ(heard, (std::vector<base::Json>{{{"type", "content"}, {"text", "a \"quoted\" piece"}}}));
}

}  // namespace
}  // namespace vantlecor::agent

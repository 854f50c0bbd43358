#include "agent/events.h"

#include "base/json.h"
#include "platform/shell.h"

namespace vantlecor::agent {

std::string_view agent_outcome_str(LoopOutcome outcome) {
  switch (outcome) {
    case LoopOutcome::Completed: return "completed";
    case LoopOutcome::IterationLimit: return "iteration_limit";
    case LoopOutcome::RelayError: return "relay_error";
  }
  return "completed";
}

namespace {

struct EventWriter {
  base::JsonObjectWriter& out;
  void operator()(const event::IterationStart& e) const {
    out.string("type", "iteration_start").number("iteration", e.iteration);
  }
  void operator()(const event::Content& e) const { out.string("type", "content").string("text", e.text); }
  void operator()(const event::ToolStart& e) const {
    out.string("type", "tool_start")
        .string("tool_call_id", e.tool_call_id)
        .string("tool_name", e.tool_name)
        .string("arguments_preview", e.arguments_preview);
  }
  void operator()(const event::ToolEnd& e) const {
    out.string("type", "tool_end")
        .string("tool_call_id", e.tool_call_id)
        .string("tool_name", e.tool_name)
        .boolean("success", e.success)
        .string("result_preview", e.result_preview);
  }
  void operator()(const event::IterationStop& e) const {
    out.string("type", "iteration_stop").number("iteration", e.iteration).string("finish_reason", e.finish_reason);
  }
  void operator()(const event::Final& e) const {
    out.string("type", "final")
        .string("text", e.text)
        .number("iterations", e.iterations)
        .string("outcome", agent_outcome_str(e.outcome));
  }
  void operator()(const event::DocumentSaved& e) const {
    out.string("type", "document_saved").string("path", e.path).string("filename", e.filename);
  }
  void operator()(const event::Error& e) const { out.string("type", "error").string("message", e.message); }
};

}  // namespace

std::string agent_event_json(const AgentEvent& event) {
  base::JsonObjectWriter out;
  std::visit(EventWriter{out}, event);
  return out.finish();
}

void emit_agent_event(platform::Shell& shell, const AgentEvent& event) {
  const std::string text = agent_event_json(event);
  shell.emit_json_text(kAgentEventName, text);
  // The shell's own listeners read the same event as a value.
  if (auto value = base::parse_json(text)) shell.trigger(kAgentEventName, *value);
}

}  // namespace vantlecor::agent

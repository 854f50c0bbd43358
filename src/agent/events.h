// What an agent run reports, step by step: turns starting and stopping, pieces of answer text,
// tool calls starting and ending, a saved document, errors and the final answer. The windows
// hear each one as "agent:event", a JSON object whose first member is "type".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace vantlecor::platform {
class Shell;
}

namespace vantlecor::agent {

enum class LoopOutcome { Completed, IterationLimit, RelayError };

// "completed", "iteration_limit" or "relay_error".
std::string_view agent_outcome_str(LoopOutcome outcome);

namespace event {
struct IterationStart {
  std::uint32_t iteration = 0;
  bool operator==(const IterationStart&) const = default;
};
struct Content {
  std::string text;
  bool operator==(const Content&) const = default;
};
struct ToolStart {
  std::string tool_call_id;
  std::string tool_name;
  std::string arguments_preview;
  bool operator==(const ToolStart&) const = default;
};
struct ToolEnd {
  std::string tool_call_id;
  std::string tool_name;
  bool success = false;
  std::string result_preview;
  bool operator==(const ToolEnd&) const = default;
};
struct IterationStop {
  std::uint32_t iteration = 0;
  std::string finish_reason;
  bool operator==(const IterationStop&) const = default;
};
struct Final {
  std::string text;
  std::uint32_t iterations = 0;
  LoopOutcome outcome = LoopOutcome::IterationLimit;
  bool operator==(const Final&) const = default;
};
struct DocumentSaved {
  std::string path;
  std::string filename;
  bool operator==(const DocumentSaved&) const = default;
};
struct Error {
  std::string message;
  bool operator==(const Error&) const = default;
};
}  // namespace event

using AgentEvent = std::variant<event::IterationStart, event::Content, event::ToolStart, event::ToolEnd,
                                event::IterationStop, event::Final, event::DocumentSaved, event::Error>;

inline constexpr std::string_view kAgentEventName = "agent:event";

// The event as compact JSON: "type" first, then the variant's members in their declared order.
std::string agent_event_json(const AgentEvent& event);

// The agent question's event sink: the event to every window, and to the shell's own
// listeners, as "agent:event". Any thread.
void emit_agent_event(platform::Shell& shell, const AgentEvent& event);

}  // namespace vantlecor::agent

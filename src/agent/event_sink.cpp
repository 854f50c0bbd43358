#include "agent/event_sink.h"

namespace vantlecor::agent {

void emit_agent_content(const AgentEventSink& sink, const std::string& text) {
  const AgentEvent event = event::Content{text};
  sink(event);
}

}  // namespace vantlecor::agent

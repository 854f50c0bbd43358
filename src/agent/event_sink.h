// Where an agent question's events go: the caller's sink, called once per event on the thread
// that produces it, and the one way on-device answer text is handed to it.
#pragma once

#include <functional>
#include <string>

#include "agent/events.h"

namespace vantlecor::agent {

// Receives one event; what it does with it (the windows, a phone relay, a test's list) is the
// caller's. Called on the producing thread, one event at a time.
using AgentEventSink = std::function<void(const AgentEvent& event)>;

// Hands `sink` one content event that owns its own copy of `text`.
void emit_agent_content(const AgentEventSink& sink, const std::string& text);

}  // namespace vantlecor::agent

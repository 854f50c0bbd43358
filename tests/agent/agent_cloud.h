// A loopback stand-in of the cloud's agent chat for the agent suites: each request takes the
// next queued answer, played byte for byte (an empty stream that ends at once when none is
// queued). Events are written as the cloud writes them, one "data:" block each.
#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "base/json.h"
#include "inference/cloud.h"
#include "support/scripted_http_server.h"

namespace vantlecor::agent::testing {

inline std::string sse_block(const base::Json& event) { return "data: " + base::compact(event) + "\n\n"; }

inline base::Json content_event(const std::string& text) { return {{"type", "content"}, {"text", text}}; }
inline base::Json tool_call_event(const std::string& id, const std::string& name, const std::string& arguments) {
  return {{"type", "tool_call"}, {"toolCallId", id}, {"toolName", name}, {"toolArguments", arguments}};
}
inline base::Json stop_event(const std::string& reason) { return {{"type", "stop"}, {"finishReason", reason}}; }

// A 200 event stream with `events`, each block written as a piece of its own.
inline test::ScriptedResponse sse_answer(const std::vector<base::Json>& events) {
  test::ScriptedResponse r;
  r.headers = {{"Content-Type", "text/event-stream"}};
  for (const base::Json& e : events) r.pieces.push_back({sse_block(e)});
  return r;
}

// A refusal with a body.
inline test::ScriptedResponse refusal(int status, std::string body) {
  test::ScriptedResponse r;
  r.status = status;
  r.headers = {{"Content-Type", "application/json"}};
  r.length = body.size();
  r.pieces = {{std::move(body)}};
  return r;
}

class AgentCloud {
 public:
  void push(test::ScriptedResponse answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
  }
  std::string url() const { return server_.url(""); }
  test::ScriptedHttpServer& server() { return server_; }
  std::vector<test::ScriptedRequest> requests() const { return server_.requests(); }
  // The bodies sent, parsed.
  std::vector<base::Json> bodies() const {
    std::vector<base::Json> out;
    for (const auto& r : server_.requests()) out.push_back(base::Json::parse(r.body));
    return out;
  }
  // Calls reach this server whatever base address they name.
  inference::CloudCallOptions options(std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
    inference::CloudCallOptions o{.timeout = timeout};
    o.resolve_base_url = [url = url()](std::string_view) { return url; };
    return o;
  }

 private:
  test::ScriptedResponse next() {
    std::lock_guard lock(mutex_);
    if (answers_.empty()) return sse_answer({});
    test::ScriptedResponse answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
  }

  std::mutex mutex_;
  std::deque<test::ScriptedResponse> answers_;
  test::ScriptedHttpServer server_{[this](const test::ScriptedRequest&) { return next(); }};
};

}  // namespace vantlecor::agent::testing

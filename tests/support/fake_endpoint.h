// A loopback stand-in for a user's OpenAI-compatible inference server: POST
// /chat/completions (under any base path), streamed or whole, answered from a script the
// test sets. It can refuse the tuning fields or JSON mode with a status, as servers that do
// not know them do. Requests are recorded with their parsed bodies.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/scripted_http_server.h"

namespace vantlecor::test {

class FakeEndpoint {
 public:
  FakeEndpoint() : server_([this](const ScriptedRequest& request) { return answer(request); }) {}

  std::string base_url(const std::string& path = "/v1") const { return server_.url(path); }
  ScriptedHttpServer& server() { return server_; }

  // Answers in order; the last one again once they run out.
  void script(std::vector<ScriptedResponse> answers) {
    std::lock_guard lock(mutex_);
    answers_ = std::move(answers);
    next_ = 0;
  }
  // A request carrying "reasoning_effort" or "chat_template_kwargs" gets `status` (0: none).
  void reject_tuning_fields(int status) {
    std::lock_guard lock(mutex_);
    reject_tuning_ = status;
  }
  // A request carrying "response_format" gets `status` (0: none).
  void reject_json_mode(int status) {
    std::lock_guard lock(mutex_);
    reject_json_ = status;
  }

  // The bodies received, parsed (in key order).
  std::vector<nlohmann::ordered_json> bodies() const {
    std::vector<nlohmann::ordered_json> out;
    for (const auto& r : server_.requests()) out.push_back(nlohmann::ordered_json::parse(r.body, nullptr, false));
    return out;
  }

  // "data: {chunk}\n\n" with the first choice's delta content and finish reason.
  static std::string chunk(const std::optional<std::string>& content,
                           const std::optional<std::string>& finish = std::nullopt) {
    nlohmann::json delta = nlohmann::json::object();
    if (content) delta["content"] = *content;
    nlohmann::json choice = {{"index", 0}, {"delta", delta}, {"finish_reason", nullptr}};
    if (finish) choice["finish_reason"] = *finish;
    return "data: " + nlohmann::json{{"choices", {choice}}}.dump() + "\n\n";
  }
  // A streamed answer of these body pieces.
  static ScriptedResponse events(std::vector<std::string> pieces, std::chrono::milliseconds gap = {}) {
    ScriptedResponse r;
    r.headers = {{"Content-Type", "text/event-stream"}};
    for (auto& p : pieces) r.pieces.push_back({std::move(p), gap});
    return r;
  }
  // A whole answer whose first choice's message holds `content`.
  static ScriptedResponse whole(const std::string& content) {
    return status(200,
                  nlohmann::json{{"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}}}}}.dump());
  }
  static ScriptedResponse status(int code, std::string body) {
    ScriptedResponse r;
    r.status = code;
    r.pieces = {{std::move(body), {}}};
    return r;
  }

 private:
  ScriptedResponse answer(const ScriptedRequest& request) {
    std::lock_guard lock(mutex_);
    if (request.method != "POST" || !request.target.ends_with("/chat/completions")) return status(404, "no route");
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    const bool tuning =
        body.is_object() && (body.contains("reasoning_effort") || body.contains("chat_template_kwargs"));
    if (reject_tuning_ != 0 && tuning) return status(reject_tuning_, "unknown field: reasoning_effort");
    if (reject_json_ != 0 && body.is_object() && body.contains("response_format"))
      return status(reject_json_, "response_format is not supported");
    if (answers_.empty()) return events({chunk("ok", "stop"), "data: [DONE]\n\n"});
    const ScriptedResponse& r = answers_[std::min(next_, answers_.size() - 1)];
    ++next_;
    return r;
  }

  mutable std::mutex mutex_;  // guards the script
  std::vector<ScriptedResponse> answers_;
  std::size_t next_ = 0;
  int reject_tuning_ = 0;
  int reject_json_ = 0;
  ScriptedHttpServer server_;  // last: it stops before the script goes
};

}  // namespace vantlecor::test

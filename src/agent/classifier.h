// Two short cloud calls before the agent answers: the question classifier, which names the tools
// worth running first, and the document-intent router, which tells a request for a file
// ("create") from one for an answer ("read"). Both go through agent_classify_question: one
// streamed cloud completion bounded by 5 seconds on the injected clock. Logs to
// "vantlecor_desktop_lib::agent::classifier".
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "inference/cloud.h"

namespace vantlecor::inference {
class PromptRegistry;
}

namespace vantlecor::agent {

inline constexpr std::string_view kClassifierTarget = "vantlecor_desktop_lib::agent::classifier";
inline constexpr std::chrono::seconds kClassifierBudget{5};

// `text` whole when it has at most `n` characters; else its longest prefix of at most `n` bytes
// that ends on a character boundary, followed by "…".
std::string truncate_chars_agent(std::string_view text, std::size_t n);

// What the two calls need besides their inputs. Null members take the program's own.
struct ClassifierServices {
  base::Clock* clock = nullptr;
  inference::PromptRegistry* prompts = nullptr;
  // How the cloud is reached; its time limit is held to the 5 seconds.
  inference::CloudCallOptions cloud{.timeout = kClassifierBudget};
};

// One classifier-style request: the two message texts and the sampling values.
struct ClassifierRequest {
  std::string system;
  std::string user;
  std::optional<std::string> model;  // none: the server's default
  std::uint32_t max_tokens = 0;
  float temperature = 0.0f;
};

// Three outcomes: the reply text, a failure (its context line with the cause), or the time-out.
struct ClassifierOutcome {
  enum class Kind { Completed, Failed, TimedOut };
  Kind kind = Kind::TimedOut;
  std::string reply;        // Completed
  std::optional<base::Error> error;  // Failed
};

// Streams one completion of the two messages under the prompt key "agent-question-classifier"
// (no feature label) and collects its text up to the chunk with `stop` or the stream's end. The
// 5 seconds run from this call on the services' clock; when they pass while the stream is
// awaited, the exchange is closed and the outcome is the time-out. A reply complete before that
// wins. `stop` (the caller's) ends the wait as the time-out does. Blocking.
ClassifierOutcome agent_classify_question(std::string_view base_url, std::string_view session_token,
                                          ClassifierRequest request, const ClassifierServices& services = {},
                                          std::stop_token stop = {});

// The router's verdict on a reply: trimmed and lower-cased, true when it holds "create" and
// holds no "read" before it.
bool document_intent_is_create(std::string_view reply);

// The router's token budget: the registry's value when it is above 1000, else 1000.
std::uint32_t document_intent_max_tokens(std::optional<std::uint32_t> fetched);

// True when the request asks for a file, false for an answer in the conversation. A time-out or
// a failed call is read, with its warning; never fails. Blocking.
bool route_document_intent(std::string_view request, std::string_view base_url, std::string_view session_token,
                           const ClassifierServices& services = {});

// The question classifier's request: the prompt "agent-question-classifier" from the registry
// (the built-in text without the cloud) with its model, tokens (else 1500) and temperature (else
// 0.1), and the user message of the catalogue, the history and the question at `now`.
ClassifierRequest question_classifier_request(inference::PromptRegistry& prompts, std::string_view base_url,
                                              const std::optional<std::string>& session_token, base::SystemTime now,
                                              std::string_view catalogue,
                                              std::span<const inference::CloudMessage> history,
                                              std::string_view question);

}  // namespace vantlecor::agent

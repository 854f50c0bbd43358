// The classifier's two model paths for one message: the cloud model with the session token,
// or the local backend. Neither falls back to the other. Each gives a classification, a failed
// attempt (logged), or "no model could be asked", which costs the message no attempt.
// Logs to "classify".
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/result.h"
#include "classify/answer.h"
#include "classify/request.h"
#include "inference/cloud.h"
#include "inference/mod.h"

namespace vantlecor::classify {

inline constexpr std::string_view kClassifyTarget = "classify";

// Reply length and temperature on both paths.
inline constexpr std::uint32_t kClassifyMaxTokens = 1500;
inline constexpr float kClassifyTemperature = 0.0f;

// A cloud answer being read, one chunk at a time; none once it has ended.
class CloudReply {
 public:
  virtual ~CloudReply() = default;
  virtual base::Result<std::optional<inference::CloudStreamChunk>> next(std::stop_token stop) = 0;
};

// Starts a cloud chat; fails with the reason it could not start.
using CloudChatStarter = std::function<base::Result<std::unique_ptr<CloudReply>>(inference::CloudChatInputs)>;

// The program's cloud chat (inference::cloud_chat).
CloudChatStarter program_cloud_chat();

// The local backend for one classification: the running backend; a null one when the local
// model is switched off or none runs (nothing is started); an error when it could not start.
using LocalBackendSource = std::function<base::Result<std::shared_ptr<inference::InferenceBackend>>()>;

struct ModelAnswer {
  std::optional<MessageClassification> classification;
  bool no_model = false;  // nothing was asked: the message stays pending, no attempt counted

  static ModelAnswer failed() { return {}; }
  static ModelAnswer unavailable() { return {.classification = std::nullopt, .no_model = true}; }
};

struct CloudCall {
  CloudChatStarter start;
  std::function<bool()> cloud_ai_enabled;  // read at the call; off: no request
  std::string base_url;
  std::string session_token;
};

// The system prompt and the request as two messages, 1500 tokens, temperature 0.
ModelAnswer classify_via_cloud(const CloudCall& call, std::string_view system_prompt, std::string_view prompt_id,
                               const MessageForClassification& message, std::stop_token stop = {});

// An empty source: no backend slot at all. The request text is defused of chat-template
// markers, so a message cannot open a role of its own.
ModelAnswer classify_via_local(const LocalBackendSource& backend, std::string_view system_prompt,
                               const MessageForClassification& message, std::stop_token stop = {});

// A warning of the classifier with the error's chain in the field `error`.
void warn_error(std::string_view message, const base::Error& error);

// The model's text read as a classification; failures logged with `parse_failed`.
ModelAnswer read_model_answer(std::string_view text, std::string_view parse_failed);

}  // namespace vantlecor::classify

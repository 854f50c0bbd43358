// One agent turn against the cloud: the conversation so far, the tool definitions and the
// sampling settings go to "/api/agent/chat" under the allowed cloud address; the answer comes
// back as an AgentChatStream, and every failure before the stream as one sentence for the user.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "agent/chat_stream.h"
#include "base/json.h"
#include "base/result.h"
#include "inference/cloud.h"

namespace vantlecor::agent {

// A tool call an assistant message asked for; its type is always "function" and its
// arguments the JSON text as the model wrote it.
struct AgentToolCall {
  std::string id;
  std::string name;
  std::string arguments;
  bool operator==(const AgentToolCall&) const = default;
};

// One message of the conversation: "system", "user", "assistant" or "tool".
struct AgentChatMessage {
  std::string role;
  std::optional<std::string> content;
  std::optional<std::string> tool_call_id;               // on a "tool" message
  std::optional<std::vector<AgentToolCall>> tool_calls;  // on an "assistant" message
  bool operator==(const AgentChatMessage&) const = default;
};

struct AgentChatRequest {
  std::vector<AgentChatMessage> messages;
  std::optional<std::vector<base::Json>> tools;  // none: sent as null
  std::uint32_t max_tokens = 0;
  float temperature = 0.0f;
  std::optional<std::string> feature;  // none: the key is left out
};

// The body: "messages" (each with all four keys, absent ones null), "tools", "maxTokens",
// "temperature", then "feature" when given; no white space. Every message content present goes
// through secret redaction first.
std::string agent_chat_body(const AgentChatRequest& request);

// The whole exchange, the streamed answer included, is limited to five minutes.
inline constexpr std::chrono::milliseconds kAgentChatTimeout{300'000};

inline constexpr std::string_view kAgentOfflineMessage =
    "You're offline — the agent needs Cloud AI right now. Reconnect, or turn off agent mode to use the on-device "
    "model.";
inline constexpr std::string_view kAgentUnreachableMessage =
    "Couldn't reach Vantlecor's AI service. Check your internet connection and try again.";
inline constexpr std::string_view kAgentSessionExpiredMessage =
    "Your Vantlecor.AI session expired — sign in again to continue.";
inline constexpr std::string_view kAgentQuotaMessage =
    "You've reached today's Cloud AI limit. It resets tomorrow — or switch to the on-device model in Settings → AI.";
inline constexpr std::string_view kAgentServiceMessage =
    "Vantlecor's AI service is having a problem right now. Please try again in a few minutes.";
inline constexpr std::string_view kAgentRequestFailedMessage =
    "The AI service couldn't complete this request. Please try again.";

// The sentence for a refused answer: by status, with the server's non-blank "message" only for
// statuses outside 401, 403, 429 and 5xx.
std::string agent_status_message(int status, std::string_view body);

// Sends one turn and returns once the answer's head is in: on 2xx the stream, before any event
// is read; otherwise the failure's sentence (the refusal's body read first). The session token
// goes only to the address the options' resolver (by default the program's allowlist) gives
// for `base_url`. `stop` gives up the wait for the head. Blocking; nothing is retried.
base::Result<std::unique_ptr<AgentChatStream>> agent_chat_request(
    AgentChatRequest request, std::string_view base_url, std::string_view session_token,
    const inference::CloudCallOptions& options = inference::CloudCallOptions{.timeout = kAgentChatTimeout},
    std::stop_token stop = {});

}  // namespace vantlecor::agent

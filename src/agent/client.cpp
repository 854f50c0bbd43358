#include "agent/client.h"

#include "base/error_kinds.h"
#include "base/text.h"
#include "capture/privacy/redact.h"
#include "net/cloud_request.h"
#include "net/http_client.h"

namespace vantlecor::agent {

namespace {

// The most of a refusal's body that is read.
constexpr std::size_t kMaxRefusalBytes = 1024 * 1024;

std::string optional_string_json(const std::optional<std::string>& text) {
  return text ? base::compact(base::Json(*text)) : std::string("null");
}

std::string tool_calls_json(const std::vector<AgentToolCall>& calls) {
  std::string out = "[";
  for (const AgentToolCall& call : calls) {
    if (out.size() > 1) out += ',';
    base::JsonObjectWriter function;
    function.string("name", call.name).string("arguments", call.arguments);
    out += base::JsonObjectWriter().string("id", call.id).string("type", "function").raw("function", function.finish()).finish();
  }
  out += ']';
  return out;
}

std::string message_json(const AgentChatMessage& message) {
  std::optional<std::string> content;
  if (message.content) content = capture::privacy::redact_secrets(*message.content).text;
  base::JsonObjectWriter out;
  out.string("role", message.role)
      .raw("content", optional_string_json(content))
      .raw("toolCallId", optional_string_json(message.tool_call_id))
      .raw("toolCalls", message.tool_calls ? tool_calls_json(*message.tool_calls) : std::string("null"));
  return out.finish();
}

// A send that failed before any status: no connection or a time-out reads as offline.
std::string send_failure_message(const base::Error& error) {
  const bool offline = error.in_chain(base::kHttpConnectFailed) || error.in_chain(base::kHttpTimeout) ||
                       error.in_chain(base::kHttpHeadTimeout);
  return std::string(offline ? kAgentOfflineMessage : kAgentUnreachableMessage);
}

}  // namespace

std::string agent_chat_body(const AgentChatRequest& request) {
  std::string messages = "[";
  for (const AgentChatMessage& message : request.messages) {
    if (messages.size() > 1) messages += ',';
    messages += message_json(message);
  }
  messages += ']';
  base::JsonObjectWriter body;
  body.raw("messages", messages)
      .raw("tools", request.tools ? base::compact(base::Json(*request.tools)) : std::string("null"))
      .number("maxTokens", request.max_tokens)
      .f32("temperature", request.temperature);
  if (request.feature) body.string("feature", *request.feature);
  return body.finish();
}

std::string agent_status_message(int status, std::string_view body) {
  if (status == 401 || status == 403) return std::string(kAgentSessionExpiredMessage);
  if (status == 429) return std::string(kAgentQuotaMessage);
  if (status >= 500 && status <= 599) return std::string(kAgentServiceMessage);
  if (auto parsed = base::parse_json(body); parsed && parsed->is_object()) {
    const auto message = parsed->find("message");
    if (message != parsed->end() && message->is_string() &&
        !base::trim_unicode(message->get_ref<const std::string&>()).empty()) {
      return message->get<std::string>();
    }
  }
  return std::string(kAgentRequestFailedMessage);
}

base::Result<std::unique_ptr<AgentChatStream>> agent_chat_request(AgentChatRequest request,
                                                                  std::string_view base_url,
                                                                  std::string_view session_token,
                                                                  const inference::CloudCallOptions& options,
                                                                  std::stop_token stop) {
  const std::string url = net::cloud_url(inference::cloud_base_url(base_url, options), "/api/agent/chat");
  auto client = inference::cloud_call_client(options);
  if (!client) return base::fail(base::Error::wrap("failed to build the HTTP client for agent chat", client.error()));
  net::HttpRequest http;
  http.method = "POST";
  http.url = url;
  http.headers.push_back({"Authorization", "Bearer " + std::string(session_token)});
  http.headers.push_back({"Content-Type", "application/json"});
  http.headers.push_back({"Accept", "text/event-stream"});
  http.headers.push_back({"X-Vantlecor-Client", "desktop"});
  http.body = agent_chat_body(request);
  auto opened = (*client)->open_stream(std::move(http), net::StreamLimits{.total = options.timeout}, stop);
  if (!opened) return base::fail(send_failure_message(opened.error()));
  std::unique_ptr<net::HttpStream> stream = std::move(*opened);
  const int status = stream->head().status;
  if (status >= 200 && status <= 299) return std::make_unique<AgentChatStream>(std::move(stream));
  auto body = stream->read_to_end(kMaxRefusalBytes, stop);
  return base::fail(agent_status_message(status, body ? *body : std::string()));
}

}  // namespace vantlecor::agent

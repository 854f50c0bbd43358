#include "inference/openai_compat.h"

#include <cmath>
#include <limits>

#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "capture/privacy/redact.h"
#include "inference/postprocess.h"
#include "inference/sse.h"
#include "net/cloud_request.h"
#include "net/http_client.h"

namespace vantlecor::inference {
namespace {

using base::Json;

constexpr std::size_t kMaxEndpointAnswerBytes = 64u * 1024 * 1024;
constexpr int kJsonAttempts = 2;
constexpr std::string_view kJsonInstruction = "Respond with a single valid JSON object and nothing else.";

bool endpoint_success(int status) { return status >= 200 && status <= 299; }

// The body's first 400 characters; empty when it cannot be read.
std::string read_error_body(net::HttpStream& http, std::stop_token stop) {
  auto body = http.read_to_end(kMaxEndpointAnswerBytes, std::move(stop));
  if (!body) return {};
  const std::string text = base::utf8_lossy(*body);
  return std::string(base::first_chars(text, 400));
}

base::Error endpoint_status_error(net::HttpStream& http, std::stop_token stop) {
  const std::string body = read_error_body(http, std::move(stop));
  return base::Error("inference endpoint returned " + net::status_text(http.head().status) + ": " + body);
}

// The first choice's message content of a whole answer; empty when there is none.
base::Result<std::string> read_chat_completion(std::string_view body) {
  const Json answer = VTRY(base::parse_json(body));
  if (!answer.is_object()) return base::fail("expected a chat completion object");
  const auto choices = answer.find("choices");
  if (choices == answer.end()) return std::string();
  if (!choices->is_array()) return base::fail("invalid type for `choices`, expected an array");
  if (choices->empty()) return std::string();
  const Json& first = choices->front();
  if (!first.is_object()) return base::fail("invalid type for a choice, expected an object");
  const auto message = first.find("message");
  if (message == first.end()) return std::string();
  if (!message->is_object()) return base::fail("invalid type for `message`, expected an object");
  const auto content = message->find("content");
  if (content == message->end() || content->is_null()) return std::string();
  if (!content->is_string()) return base::fail("invalid type for `content`, expected a string");
  return content->get<std::string>();
}

}  // namespace

std::uint32_t endpoint_estimate_tokens(std::string_view text) {
  const float estimate = std::ceil(static_cast<float>(text.size()) / 3.0f);
  if (estimate >= static_cast<float>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(estimate);
}

EndpointBackend::EndpointBackend(std::string base_url, std::string model, ModelProfile profile,
                                 std::uint32_t context_tokens, std::shared_ptr<net::HttpClient> client,
                                 std::chrono::milliseconds exchange_limit)
    : base_url_(std::move(base_url)),
      model_(std::move(model)),
      profile_(std::move(profile)),
      context_tokens_(context_tokens),
      client_(std::move(client)),
      exchange_limit_(exchange_limit) {}

base::Result<std::shared_ptr<EndpointBackend>> EndpointBackend::create(std::string_view base_url, std::string model,
                                                                       ModelProfile profile,
                                                                       std::uint32_t context_tokens,
                                                                       std::chrono::milliseconds exchange_limit) {
  net::HttpClientOptions http;  // direct; the exchange limit is set on each request
  // A private endpoint must not be able to forward prompts to another host.
  http.max_redirects = 0;
  auto client = net::HttpClient::create(std::move(http));
  if (!client) {
    return base::fail(
        base::Error::wrap("building HTTP client for the user-supplied inference endpoint", std::move(client).error()));
  }
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  return std::shared_ptr<EndpointBackend>(new EndpointBackend(
      std::string(base_url), std::move(model), std::move(profile), context_tokens, std::move(*client), exchange_limit));
}

base::Result<std::unique_ptr<net::HttpStream>> EndpointBackend::chat_request(const std::optional<std::string>& system,
                                                                             const std::vector<ChatMessage>& messages,
                                                                             const GenerationOptions& options,
                                                                             Flags flags, std::stop_token stop) const {
  const std::string url = base_url_ + "/chat/completions";
  base::OrderedJson sent = base::OrderedJson::array();
  auto add = [&](std::string_view role, std::string_view content) {
    sent.push_back({{"role", role}, {"content", capture::privacy::redact_secrets(content).text}});
  };
  if (system) add("system", *system);
  for (const ChatMessage& m : messages) add(chat_role_name(m.role), m.content);
  base::JsonObjectWriter body;
  body.string("model", model_)
      .raw("messages", base::compact(sent))
      .number("max_tokens", options.max_tokens)
      .f32("temperature", options.temperature)
      .boolean("stream", flags.stream);
  if (!options.stop.empty()) body.raw("stop", base::compact(Json(options.stop)));
  if (flags.json_mode) body.raw("response_format", R"({"type":"json_object"})");
  if (flags.tuning_fields) {
    body.string("reasoning_effort", "none");
    body.raw("chat_template_kwargs", R"({"enable_thinking":false})");
  }
  auto opened = client_->open_stream(net::json_post(url, body.finish()),
                                     net::StreamLimits{std::nullopt, std::nullopt, exchange_limit_}, std::move(stop));
  if (!opened)
    return base::fail(
        base::Error::wrap("no response from the inference endpoint at " + url, std::move(opened).error()));
  return opened;
}

base::Result<std::unique_ptr<TokenStream>> EndpointBackend::chat_retry_plain(const std::optional<std::string>& system,
                                                                             const std::vector<ChatMessage>& messages,
                                                                             const GenerationOptions& options,
                                                                             std::stop_token stop) const {
  auto http = VTRY(chat_request(system, messages, options, Flags{false, true, true}, stop));
  if (http->head().status == 400 || http->head().status == 422) {
    log::info(kOpenAiCompatTarget,
              "inference endpoint rejected the request with tuning fields \u2014 retrying without them");
    http.reset();
    http = VTRY(chat_request(system, messages, options, Flags{false, false, true}, stop));
  }
  if (!endpoint_success(http->head().status)) return base::fail(endpoint_status_error(*http, stop));
  return openai_sse_stream(std::move(http));
}

base::Result<std::string> EndpointBackend::chat_json(const std::optional<std::string>& system,
                                                     const std::vector<ChatMessage>& messages,
                                                     const GenerationOptions& options, std::stop_token stop) const {
  const std::optional<std::string> instructed =
      system ? *system + "\n\n" + std::string(kJsonInstruction) : std::string(kJsonInstruction);
  bool json_mode = true;
  std::string last_answer;
  for (int attempt = 1; attempt <= kJsonAttempts; ++attempt) {
    auto http = VTRY(chat_request(instructed, messages, options, Flags{json_mode, true, false}, stop));
    const int status = http->head().status;
    if (endpoint_success(status)) {
      auto content = [&]() -> base::Result<std::string> {
        const std::string body = VTRY(http->read_to_end(kMaxEndpointAnswerBytes, stop));
        return read_chat_completion(body);
      }();
      if (!content) {
        return base::fail(
            base::Error::wrap("inference endpoint returned a response we could not read", std::move(content).error()));
      }
      last_answer = strip_think_blocks(*content);
      if (auto object = extract_json_object(last_answer)) return std::move(*object);
      log::warn(kOpenAiCompatTarget, "inference endpoint returned unparseable JSON for a constrained call",
                {log::display("attempt", attempt)});
      continue;
    }
    if (status == 400 && json_mode) {
      log::info(kOpenAiCompatTarget,
                "inference endpoint rejected JSON mode \u2014 falling back to a prompt-only constraint");
      json_mode = false;
      continue;
    }
    return base::fail(endpoint_status_error(*http, stop));
  }
  return base::fail("inference endpoint did not return valid JSON after 2 attempts (got: " +
                    std::string(base::first_chars(last_answer, 200)) + ")");
}

base::Result<std::unique_ptr<TokenStream>> EndpointBackend::stream_prompt(std::string prompt, GenerationOptions options,
                                                                          std::stop_token stop) {
  return chat_retry_plain(std::nullopt, {ChatMessage{ChatRole::User, std::move(prompt)}}, options, std::move(stop));
}

base::Result<std::unique_ptr<TokenStream>> EndpointBackend::stream_chat(const std::vector<ChatMessage>& messages,
                                                                        const std::optional<std::string>& system,
                                                                        GenerationOptions options,
                                                                        std::stop_token stop) {
  return chat_retry_plain(system, messages, options, std::move(stop));
}

base::Result<std::string> EndpointBackend::complete_constrained(std::string prompt, std::string,
                                                                GenerationOptions options, std::stop_token stop) {
  return chat_json(std::nullopt, {ChatMessage{ChatRole::User, std::move(prompt)}}, options, std::move(stop));
}

base::Result<std::string> EndpointBackend::chat_constrained(const std::vector<ChatMessage>& messages,
                                                            const std::optional<std::string>& system, std::string,
                                                            GenerationOptions options, std::stop_token stop) {
  return chat_json(system, messages, options, std::move(stop));
}

}  // namespace vantlecor::inference

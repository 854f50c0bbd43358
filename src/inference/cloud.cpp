#include "inference/cloud.h"

#include <fmt/format.h>

#include <array>
#include <utility>
#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "base/error_kinds.h"
#include "base/json.h"
#include "base/json_sax.h"
#include "base/log.h"
#include "base/text.h"
#include "capture/privacy/redact.h"
#include "config/cloud_address.h"
#include "config/cloud_ai.h"
#include "net/cloud_request.h"
#include "net/http_client.h"
#include "net/sse.h"
#include "tier_limit/tier_limit.h"

namespace vantlecor::inference {

namespace {

constexpr std::string_view kCloudTarget = "vantlecor_desktop_lib::inference::cloud";
constexpr std::string_view kCloudChatTarget = "vantlecor_desktop_lib::inference::chat";
// A refusal's body is read for its message; more than this is not worth holding.
constexpr std::size_t kMaxCloudRefusalBytes = 1024 * 1024;
constexpr std::array<std::string_view, 6> kCloudErrorKindNames = {"Offline",  "Auth",     "RateLimited",
                                                                  "Disabled", "TooLarge", "Other"};

bool chain_has_kind(const base::Error& error, std::string_view kind) {
  for (const base::Error* e = error.cause.get(); e != nullptr; e = e->cause.get()) {
    if (e->kind == kind) return true;
  }
  return false;
}

base::Result<std::uint64_t> required_count(const base::Json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end()) return base::fail(fmt::format("missing field `{}`", name));
  if (!it->is_number_unsigned())
    return base::fail(fmt::format("invalid value for `{}`: expected a whole number", name));
  return it->get<std::uint64_t>();
}

// A header's value as the chat reads it: absent when it holds a byte other than tab or
// 0x20-0x7E.
std::optional<std::string_view> cloud_header(const net::HttpResponse& head, std::string_view name) {
  const auto value = head.header(name);
  if (!value) return std::nullopt;
  for (const char c : *value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return std::nullopt;
  }
  return value;
}

// An unsigned 64-bit decimal with an optional leading "+", digits only, after trimming.
std::optional<std::uint64_t> header_count(std::string_view text) {
  text = base::trim_unicode(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string rate_limit_message(std::string_view reason, std::string_view metric) {
  if (reason == "credits") {
    if (metric == "QuilloraDrafts")
      return "You've used this month's cloud allowance. Quillora needs Cloud AI, so it can't fall back to the local "
             "model.";
    if (metric == "BrainstormTurns")
      return "You've used this month's cloud allowance. Brainstorm needs Cloud AI and has no on-device mode.";
    if (metric == "DesktopInference")
      return "You've used this month's cloud allowance — you can switch to the local model in Settings.";
    return "You've used this month's cloud allowance for this feature — running on-device until it resets.";
  }
  if (metric == "DesktopInference")
    return "You've reached the cloud chat limit for now — try again later, or switch to the local model in Settings.";
  if (metric == "QuilloraDrafts")
    return "You've used your Quillora drafts. Quillora needs Cloud AI, so it can't fall back to the local model — the "
           "allowance frees up as the last 24 hours roll past.";
  return "You've reached today's cloud limit for this feature — running on-device until it resets.";
}

// The `message` member of a refusal's body when it is a string that is not blank.
std::optional<std::string> refusal_message(std::string_view body) {
  auto parsed = base::parse_json(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto it = parsed->find("message");
  if (it == parsed->end() || !it->is_string()) return std::nullopt;
  std::string message = it->get<std::string>();
  if (base::trim_unicode(message).empty()) return std::nullopt;
  return message;
}

base::Error chat_status_error(int status, std::string_view body, std::string_view reason, std::string_view metric,
                              tier_limit::TierLimits& limits) {
  if (status == 429) {
    limits.reached(metric);
    return cloud_error(CloudErrorKind::RateLimited, rate_limit_message(reason, metric));
  }
  if (status == 401) return cloud_error(CloudErrorKind::Auth, "Your session expired — please sign in again.");
  if (status < 500) {
    std::string message = refusal_message(body).value_or("The chat request was rejected.");
    if (status == 400 && message_says_too_long(message)) {
      if (const auto max = max_number_after_keyword(message))
        cloud_max_content_chars.store(*max, std::memory_order_relaxed);
      return cloud_error(CloudErrorKind::TooLarge, std::move(message));
    }
    return cloud_error(CloudErrorKind::Other, std::move(message));
  }
  return cloud_error(CloudErrorKind::Other, "Vantlecor had a problem on our side. Please try again.");
}

}  // namespace

std::atomic<std::uint64_t> cloud_max_content_chars{0};

std::string_view cloud_error_kind_name(CloudErrorKind kind) { return kCloudErrorKindNames[static_cast<int>(kind)]; }

base::Error cloud_error(CloudErrorKind kind, std::string message) {
  base::Error error(message, cloud_error_kind_name(kind));
  error.payload = std::make_shared<const nlohmann::json>(
      nlohmann::json{{"kind", cloud_error_kind_name(kind)}, {"message", std::move(message)}});
  return error;
}

std::optional<CloudError> cloud_error_of(const base::Error& error) {
  if (!error.payload || !error.payload->is_object()) return std::nullopt;
  const auto kind = error.payload->find("kind");
  const auto message = error.payload->find("message");
  if (kind == error.payload->end() || message == error.payload->end() || !kind->is_string() || !message->is_string()) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < kCloudErrorKindNames.size(); ++i) {
    if (*kind == kCloudErrorKindNames[i])
      return CloudError{static_cast<CloudErrorKind>(i), message->get<std::string>()};
  }
  return std::nullopt;
}

base::Error cloud_transport_error(std::string_view context, const base::Error& error) {
  if (chain_has_kind(error, base::kHttpConnectFailed)) {
    return cloud_error(CloudErrorKind::Offline,
                       "Couldn't reach Vantlecor. Check your connection — or, if you're running a local API, make "
                       "sure it's started.");
  }
  const auto timed_out = [&](std::string_view kind) { return error.kind == kind || chain_has_kind(error, kind); };
  if (timed_out(base::kHttpTimeout) || timed_out(base::kHttpHeadTimeout)) {
    return cloud_error(CloudErrorKind::Offline, "Vantlecor took too long to respond. Please try again.");
  }
  if (error.kind == base::kHttpRequestError) {
    return cloud_error(CloudErrorKind::Offline, fmt::format("Couldn't send the {} request to Vantlecor.", context));
  }
  if (error.kind == base::kHttpBodyError || error.kind == base::kInvalidJson) {
    return cloud_error(CloudErrorKind::Other, fmt::format("Got an unexpected response from Vantlecor ({}).", context));
  }
  return cloud_error(CloudErrorKind::Other, fmt::format("Vantlecor {} failed: {}", context, error.chain()));
}

namespace {

// A segment's time in milliseconds: 0 when absent.
base::Result<std::uint64_t> transcribe_millis(const base::Json& segment, const char* name) {
  const auto it = segment.find(name);
  if (it == segment.end()) return std::uint64_t{0};
  if (!it->is_number_unsigned())
    return base::fail(fmt::format("invalid value for `{}`: expected a whole number from 0", name), base::kInvalidJson);
  return it->get<std::uint64_t>();
}

base::Result<CloudTranscribeSegment> transcribe_segment(const base::Json& segment) {
  if (!segment.is_object()) return base::fail("invalid type for a segment: expected an object", base::kInvalidJson);
  CloudTranscribeSegment out;
  if (const auto text = segment.find("text"); text != segment.end()) {
    if (!text->is_string()) return base::fail("invalid type for `text`: expected a string", base::kInvalidJson);
    out.text = text->get<std::string>();
  }
  out.start_ms = VTRY(transcribe_millis(segment, "startMs"));
  out.end_ms = VTRY(transcribe_millis(segment, "endMs"));
  return out;
}

}  // namespace

base::Result<CloudTranscribeResponse> parse_transcribe_response(std::string_view body) {
  // A member given twice is refused, not silently replaced.
  const auto answer = base::parse_json_strict(body);
  if (!answer) return base::fail(answer.error());
  if (!answer->is_object()) return base::fail("not a JSON object", base::kInvalidJson);
  CloudTranscribeResponse out;
  const auto text = answer->find("text");
  if (text == answer->end()) return base::fail("missing field `text`", base::kInvalidJson);
  if (!text->is_string()) return base::fail("invalid type for `text`: expected a string", base::kInvalidJson);
  out.text = text->get<std::string>();
  if (const auto segments = answer->find("segments"); segments != answer->end()) {
    if (!segments->is_array()) return base::fail("invalid type for `segments`: expected an array", base::kInvalidJson);
    for (const base::Json& segment : *segments) {
      CloudTranscribeSegment read = VTRY(transcribe_segment(segment));
      out.segments.push_back(std::move(read));
    }
  }
  return out;
}

base::Result<CloudInferenceLimits> parse_inference_limits(std::string_view body) {
  // A member given twice is refused, not silently replaced.
  const auto object = base::parse_json_strict(body);
  if (!object) return base::fail(object.error());
  if (!object->is_object()) return base::fail("not a JSON object", base::kInvalidJson);
  auto chars = required_count(*object, "maxContentChars");
  if (!chars) return base::fail(chars.error().message, base::kInvalidJson);
  auto messages = required_count(*object, "maxMessages");
  if (!messages) return base::fail(messages.error().message, base::kInvalidJson);
  return CloudInferenceLimits{*chars, *messages};
}

std::string cloud_body_for_log(std::string_view body) {
  // Redacted before the cut, so a secret that the cut would split is still seen whole;
  // the first cut only bounds the redaction's work.
  constexpr std::size_t kLoggedBodyBytes = 256;
  constexpr std::size_t kScannedBodyBytes = 4096;
  const std::string scanned = base::utf8_lossy(base::truncate_utf8(body, kScannedBodyBytes));
  const std::string redacted = capture::privacy::redact_secrets(scanned).text;
  return std::string(base::truncate_utf8(redacted, kLoggedBodyBytes));
}

std::string cloud_base_url(std::string_view base_url, const CloudCallOptions& options) {
  return options.resolve_base_url ? options.resolve_base_url(base_url) : config::cloud_call_base_url(base_url);
}

base::Result<std::shared_ptr<net::HttpClient>> cloud_call_client(const CloudCallOptions& options) {
  return options.make_client ? options.make_client(options.timeout) : net::cloud_client(options.timeout);
}

base::Result<CloudInferenceLimits> fetch_inference_limits(std::string_view base_url, std::string_view session_token,
                                                          const CloudCallOptions& options) {
  if (!config::CLOUD_AI_ENABLED.load())
    return base::fail(cloud_error(CloudErrorKind::Disabled, std::string(kCloudDisabledMessage)));
  const std::string base = cloud_base_url(base_url, options);
  auto client = cloud_call_client(options);
  if (!client) return base::fail(cloud_transport_error("setup", client.error()));
  net::HttpRequest request;
  request.url = net::cloud_url(base, "/api/inference/limits");
  request.headers.push_back({"Authorization", "Bearer " + std::string(session_token)});
  auto answer = (*client)->send(std::move(request));
  if (!answer) return base::fail(cloud_transport_error("limits lookup", answer.error()));
  if (answer->status < 200 || answer->status > 299) {
    log::warn(kCloudTarget, "inference limits lookup returned a non-success status",
              {log::display("status", answer->status)});
    return base::fail("Couldn't load the cloud limits — please try again.");
  }
  auto limits = parse_inference_limits(answer->body);
  if (!limits) return base::fail(cloud_transport_error("limits parse", limits.error()));
  return limits;
}

namespace {

// Reads one chunk straight from the parser's events (base/json_sax.h): the stream's hot path.
// Members other than the two are skipped.
class CloudChunkSax final : public base::RootObjectSax {
 public:
  base::Result<CloudStreamChunk> result(bool parsed) {
    if (!parsed) return base::fail(error().empty() ? std::string("invalid JSON") : error(), base::kInvalidJson);
    if (!content_) return base::fail("missing field `content`", base::kInvalidJson);
    if (!stop_) return base::fail("missing field `stop`", base::kInvalidJson);
    return CloudStreamChunk{std::move(*content_), *stop_};
  }

 private:
  enum class Member { None, Content, Stop };

  void member(const std::string& key) override {
    member_ = key == "content" ? Member::Content : key == "stop" ? Member::Stop : Member::None;
  }
  bool member_value(Kind kind, string_t* text, bool flag) override {
    const Member member = std::exchange(member_, Member::None);
    if (member == Member::Content) {
      if (kind != Kind::String) return refuse("invalid type for `content`, expected a string");
      content_ = std::move(*text);
    } else if (member == Member::Stop) {
      if (kind != Kind::Boolean) return refuse("invalid type for `stop`, expected a boolean");
      stop_ = flag;
    }
    return true;
  }
  std::string not_an_object(Kind) const override { return "expected a chunk object"; }

  Member member_ = Member::None;
  std::optional<std::string> content_;
  std::optional<bool> stop_;
};

// The form the cloud writes every chunk in, read without the parser: {"content":"…","stop":…}
// with no white space inside and a content without escapes or control characters. Anything
// else (another order, escapes, more members) is left to the parser; none then.
std::optional<CloudStreamChunk> plain_cloud_chunk(std::string_view json) {
  constexpr std::string_view kHead = R"({"content":")";
  constexpr std::string_view kStop = R"(","stop":)";
  constexpr std::string_view kJsonBlank = " \t\r\n";
  const std::size_t first = json.find_first_not_of(kJsonBlank);
  if (first == std::string_view::npos) return std::nullopt;
  json = json.substr(first, json.find_last_not_of(kJsonBlank) - first + 1);
  if (!json.starts_with(kHead)) return std::nullopt;
  json.remove_prefix(kHead.size());
  const std::size_t end = json.find('"');
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view content = json.substr(0, end);
  for (const char c : content) {
    if (c == '\\' || static_cast<unsigned char>(c) < 0x20) return std::nullopt;
  }
  if (!base::is_valid_utf8(content)) return std::nullopt;
  std::string_view rest = json.substr(end);
  if (!rest.starts_with(kStop)) return std::nullopt;
  rest.remove_prefix(kStop.size());
  if (rest == "true}") return CloudStreamChunk{std::string(content), true};
  if (rest == "false}") return CloudStreamChunk{std::string(content), false};
  return std::nullopt;
}

}  // namespace

base::Result<CloudStreamChunk> parse_cloud_stream_chunk(std::string_view json) {
  if (auto plain = plain_cloud_chunk(json)) return std::move(*plain);
  CloudChunkSax reader;
  const bool parsed =
      base::Json::sax_parse(json.begin(), json.end(), &reader, nlohmann::json::input_format_t::json, true);
  return reader.result(parsed);
}

std::string cloud_chat_body(const CloudChatInputs& inputs, const std::optional<base::OrderedJson>& json_schema) {
  base::OrderedJson messages = base::OrderedJson::array();
  for (const CloudMessage& m : inputs.messages)
    messages.push_back({{"role", m.role}, {"content", capture::privacy::redact_secrets(m.content).text}});
  base::JsonObjectWriter body;
  body.raw("messages", base::compact(messages))
      .number("maxTokens", inputs.max_tokens)
      .f32("temperature", inputs.temperature);
  if (inputs.frequency_penalty) body.f32("frequencyPenalty", *inputs.frequency_penalty);
  if (inputs.feature) body.string("feature", *inputs.feature);
  if (inputs.model) body.string("model", *inputs.model);
  if (inputs.prompt_key) body.string("promptKey", *inputs.prompt_key);
  if (json_schema) body.raw("jsonSchema", base::compact(*json_schema));
  return body.finish();
}

std::string_view default_usage_metric(const std::optional<std::string>& feature) {
  return feature && *feature == "ActivityDistill" ? "CloudActivityDistillation" : "DesktopInference";
}

bool message_says_too_long(std::string_view message) {
  const std::string lower = base::ascii_lower(message);
  return lower.find("too long") != std::string::npos && lower.find("max") != std::string::npos;
}

std::optional<std::uint64_t> max_number_after_keyword(std::string_view message) {
  const std::string lower = base::ascii_lower(message);
  const auto at = lower.find("max");
  if (at == std::string::npos) return std::nullopt;
  const auto digits = lower.find_first_of("0123456789", at + 3);
  if (digits == std::string::npos) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(lower.data() + digits, lower.data() + lower.size(), value);
  if (ec != std::errc()) return std::nullopt;
  return value;
}

struct CloudChatStream::Lines {
  explicit Lines(std::unique_ptr<net::HttpStream> http) : stream(std::move(http)) {}
  net::EventLineStream stream;
};

CloudChatStream::CloudChatStream(std::unique_ptr<net::HttpStream> http)
    : lines_(std::make_unique<Lines>(std::move(http))) {}

CloudChatStream::~CloudChatStream() = default;

base::Result<std::optional<CloudStreamChunk>> CloudChatStream::next(std::stop_token stop) {
  while (lines_) {
    auto line = lines_->stream.next(stop);
    if (!line) {
      lines_.reset();
      return base::fail(std::string(kCloudStreamReadError) + line.error().chain());
    }
    if (!*line) break;
    const auto payload = net::sse_data_payload(**line);
    if (!payload || base::trim_unicode(*payload).empty()) continue;
    auto chunk = parse_cloud_stream_chunk(*payload);
    if (!chunk) {
      log::debug(kCloudChatTarget, "skipping unparseable cloud SSE chunk",
                 {log::text("data", std::string(*payload)), log::text("error", chunk.error().message)});
      continue;
    }
    // The last chunk ends the exchange: nothing after it is read.
    if (chunk->stop) lines_.reset();
    return std::optional<CloudStreamChunk>(std::move(*chunk));
  }
  lines_.reset();
  return std::optional<CloudStreamChunk>();
}

base::Result<std::unique_ptr<CloudChatStream>> stream_cloud_chat(CloudChatInputs inputs,
                                                                 std::optional<base::OrderedJson> json_schema,
                                                                 const CloudCallOptions& options) {
  if (!config::CLOUD_AI_ENABLED.load())
    return base::fail(cloud_error(CloudErrorKind::Disabled, std::string(kCloudDisabledMessage)));
  const std::string url = net::cloud_url(cloud_base_url(inputs.base_url, options), "/api/inference/chat");
  const std::string default_metric(default_usage_metric(inputs.feature));
  tier_limit::TierLimits& limits = options.tier_limits ? *options.tier_limits : tier_limit::process_tier_limits();

  auto client = cloud_call_client(options);
  if (!client) return base::fail(cloud_transport_error("setup", client.error()));
  net::HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers.push_back({"Authorization", "Bearer " + inputs.session_token});
  request.headers.push_back({"Content-Type", "application/json"});
  request.headers.push_back({"X-Vantlecor-Client", "desktop"});
  request.body = cloud_chat_body(inputs, json_schema);
  auto opened =
      (*client)->open_stream(std::move(request), net::StreamLimits{std::nullopt, std::nullopt, options.timeout});
  if (!opened) return base::fail(cloud_transport_error("chat", opened.error()));
  std::unique_ptr<net::HttpStream> http = std::move(*opened);

  const net::HttpResponse& head = http->head();
  const auto metric_header = cloud_header(head, "X-Usage-Metric");
  const std::string metric =
      metric_header && !base::trim_unicode(*metric_header).empty() ? std::string(*metric_header) : default_metric;
  const std::string reason(cloud_header(head, "X-Limit-Reason").value_or(""));
  if (const auto max_chars = cloud_header(head, "x-max-content-chars")) {
    if (const auto value = header_count(*max_chars); value && *value != 0)
      cloud_max_content_chars.store(*value, std::memory_order_relaxed);
  }

  const int status = head.status;
  if (status >= 200 && status <= 299) {
    limits.cleared(metric);
    return std::make_unique<CloudChatStream>(std::move(http));
  }
  auto read = http->read_to_end(kMaxCloudRefusalBytes);
  const std::string body = read && base::is_valid_utf8(*read) ? std::move(*read) : std::string("<unreadable>");
  log::warn(kCloudChatTarget, "cloud chat: non-2xx response",
            {log::display("status", status), log::text("prompt_key", inputs.prompt_key.value_or("<none>")),
             log::text("metric", metric), log::text("body", cloud_body_for_log(body))});
  return base::fail(chat_status_error(status, body, reason, metric, limits));
}

base::Result<std::unique_ptr<CloudChatStream>> cloud_chat(CloudChatInputs inputs, const CloudCallOptions& options) {
  return stream_cloud_chat(std::move(inputs), std::nullopt, options);
}

base::Result<std::string> collect_cloud_reply(CloudChatStream& stream, std::stop_token stop) {
  std::string reply;
  for (;;) {
    auto chunk = VTRY(stream.next(stop));
    if (!chunk) return reply;
    reply += chunk->content;
    if (chunk->stop) return reply;
  }
}

}  // namespace vantlecor::inference

#include "inbound/actionable.h"

#include <chrono>
#include <cstdio>
#include <stop_token>
#include <utility>

#include "base/json.h"
#include "base/log.h"
#include "base/fan_out.h"
#include "base/siphash.h"
#include "base/text.h"
#include "base/thread_pool.h"
#include "capture/privacy/redact.h"
#include "config/cloud_ai.h"
#include "inference/completion.h"
#include "inference/json_fields.h"
#include "inference/screen_facts.h"
#include "net/cloud_request.h"
#include "net/http_client.h"
#include "storage/content_items.h"

namespace vantlecor::inbound {

namespace {

constexpr std::uint32_t kSuggestionTtlSeconds = 30;
constexpr std::size_t kQuoteLogBytes = 120;
constexpr std::size_t kModelTextLogBytes = 256;
constexpr std::uint32_t kLocalExtractMaxTokens = 600;
constexpr float kLocalExtractTemperature = 0.2f;
constexpr std::string_view kLocalTimeZone = "UTC";

bool is_unreserved(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-' ||
         byte == '.' || byte == '_' || byte == '~';
}

void append_percent_encoded(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (is_unreserved(byte)) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
}

std::string optional_time_text(const std::optional<base::SystemTime>& t) {
  return t ? storage::content_timestamp_text(*t) : std::string();
}

std::int64_t elapsed_ms(const base::Clock& clock, base::SteadyTime start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock.steady_now() - start).count();
}

void log_rejected(std::int64_t latency_ms, std::string_view backend) {
  log::info(kExtractTarget, "extract=rejected (validators or kind=none)",
            {log::display("latency_ms", latency_ms), log::text("backend", std::string(backend))});
}

void log_ok(const inference::ResolvedExtraction& item, std::int64_t latency_ms, std::string_view backend) {
  log::info(kExtractTarget, "extract=ok",
            {log::text("kind", std::string(inference::extraction_kind_name(item.kind))),
             log::text("title", item.title.value_or("")), log::text("start_utc", optional_time_text(item.start)),
             log::text("deadline_utc", optional_time_text(item.deadline)),
             log::text("primary_label", item.toast.primary_label), log::display("latency_ms", latency_ms),
             log::text("backend", std::string(backend))});
}

void mark_quota(const QuotaMarks& quota, bool reached) {
  const auto& mark = reached ? quota.reached : quota.cleared;
  if (mark) mark(kScreenExtractionFeature);
}

}  // namespace

std::string reminder_link(std::string_view name, std::string_view instructions,
                          const std::optional<base::SystemTime>& when) {
  std::string link = "/schedules/new?type=remind&name=";
  append_percent_encoded(link, name);
  link += "&instructions=";
  append_percent_encoded(link, instructions);
  if (when) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(when->time_since_epoch()).count();
    link += "&when=" + std::to_string(seconds);
  }
  return link;
}

std::string actionable_instance_key(std::string_view source_quote) {
  base::SipHasher13 hasher(0, 0);
  hasher.write(source_quote);
  hasher.write(std::string_view("\xFF", 1));
  char hex[17];
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(hasher.finish()));
  return "ai:" + std::string(hex);
}

void show_extraction_suggestion(const inference::ResolvedExtraction& item, SuggestionSurface* surface,
                                PendingSuggestionSlot* pending) {
  if (surface == nullptr) return;
  if (item.kind != inference::ExtractionKind::Commitment) return;
  const std::string subtitle = item.title && !item.title->empty() ? *item.title : item.toast.body;
  const std::string& name = subtitle.empty() ? item.toast.title : subtitle;

  Suggestion suggestion;
  suggestion.detector_id = std::string(inference::kActionableItemDetector);
  suggestion.instance_key = actionable_instance_key(item.source_quote);
  suggestion.title = item.toast.title;
  suggestion.subtitle = subtitle;
  suggestion.primary_action = action::OpenMain{reminder_link(name, item.toast.title, item.deadline)};
  suggestion.primary_label = item.toast.primary_label;
  suggestion.ttl_seconds = kSuggestionTtlSeconds;

  if (pending != nullptr) {
    auto slot = pending->slot.lock();
    if (!slot.poisoned()) *slot = suggestion;
  }
  if (auto emitted = surface->emit_suggestion(suggestion); !emitted) {
    log::warn(kPipelineTarget, "extract toast: failed to emit suggestion:show",
              {log::text("error", emitted.error().chain())});
    return;
  }
  if (auto shown = surface->show_toast_window(); !shown) {
    log::warn(kPipelineTarget, "extract toast: failed to show toast window",
              {log::text("error", shown.error().chain())});
  }
}

std::optional<inference::ResolvedExtraction> extract_actionable_item_cloud(
    const ActionableEnv& env, std::string_view base_url, std::string_view token, std::string_view snippet,
    std::string_view app_name, base::SystemTime now) {
  const bool cloud_ai = env.cloud_ai_enabled ? env.cloud_ai_enabled() : config::CLOUD_AI_ENABLED.load();
  if (!cloud_ai) return std::nullopt;
  const auto redacted = capture::privacy::redact_secrets(snippet);
  const std::string cut(inference::truncate_utf16_4000(redacted.text));
  const std::string url =
      net::cloud_url(inference::cloud_base_url(base_url, env.cloud_options), "/api/inference/screen-extract");

  auto client = inference::cloud_call_client(env.cloud_options);
  if (!client) {
    log::warn(kExtractTarget, "cloud extract: failed to build HTTP client",
              {log::text("error", client.error().chain())});
    return std::nullopt;
  }
  net::HttpRequest request = net::json_post(
      url, inference::screen_extract_request_body(cut, inference::kActionableItemDetector, std::string(app_name)));
  request.headers.push_back({"Authorization", "Bearer " + std::string(token)});
  request.headers.push_back({"X-Vantlecor-Client", "desktop"});
  auto answer = (*client)->send(std::move(request));
  if (!answer) {
    log::warn(kExtractTarget, "cloud extract: HTTP request failed", {log::text("error", answer.error().chain())});
    return std::nullopt;
  }
  if (answer->status < 200 || answer->status > 299) {
    log::warn(kExtractTarget, "cloud extract: non-2xx response",
              {log::display("status", answer->status), log::text("body", inference::cloud_body_for_log(answer->body))});
    if (answer->status == 429) mark_quota(env.quota, true);
    return std::nullopt;
  }
  mark_quota(env.quota, false);
  const auto dto = base::parse_json_strict(answer->body);
  const auto json_text = [&]() -> base::Result<std::string> {
    if (!dto) return base::fail(dto.error());
    if (!dto->is_object()) return base::fail("invalid type for the answer, expected an object");
    return inference::required_string_field(*dto, "json");
  }();
  if (!json_text) {
    log::warn(kExtractTarget, "cloud extract: failed to deserialize response",
              {log::text("error", json_text.error().chain())});
    return std::nullopt;
  }
  const std::string_view stripped = inference::strip_json_code_fence(*json_text);
  auto raw = inference::parse_raw_extraction(stripped);
  if (!raw) {
    log::warn(kExtractTarget, "cloud extract: JSON parse failed",
              {log::text("error", raw.error().chain()),
               log::text("raw", std::string(base::truncate_utf8(stripped, kModelTextLogBytes)))});
    return std::nullopt;
  }
  const std::string kind(inference::extraction_kind_name(raw->kind));
  const bool addressed = raw->is_addressed_to_user;
  const std::string start_raw = raw->start_raw.value_or("");
  const std::string deadline_raw = raw->deadline_raw.value_or("");
  const std::string quote(base::truncate_utf8(raw->source_quote, kQuoteLogBytes));
  const std::string label = raw->suggested_toast.primary_label;
  auto item = inference::extract_resolve_dates(std::move(*raw), snippet, now);
  if (!item) {
    log::info(
        kExtractTarget, "cloud extract: validators rejected model output",
        {log::text("kind", kind), log::display("is_addressed_to_user", addressed), log::text("start_raw", start_raw),
         log::text("deadline_raw", deadline_raw), log::text("source_quote", quote), log::text("primary_label", label)});
  }
  return item;
}

std::optional<inference::ResolvedExtraction> extract_actionable_item(inference::InferenceBackend& backend,
                                                                     std::string_view snippet,
                                                                     std::string_view app_name,
                                                                     std::string_view time_zone, base::SystemTime now,
                                                                     std::stop_token stop) {
  inference::CompletionOptions options = inference::completion_options_for(backend);
  options.max_tokens = kLocalExtractMaxTokens;
  options.temperature = kLocalExtractTemperature;
  auto answer = backend.complete_constrained(inference::actionable_item_prompt(now, time_zone, app_name, snippet),
                                             inference::actionable_item_grammar(), options, stop);
  if (!answer && stop.stop_requested()) return std::nullopt;  // abandoned at the deadline: the task logs it
  if (!answer) {
    log::warn(kExtractTarget, "extract_actionable_item: backend completion failed",
              {log::text("error", answer.error().chain())});
    return std::nullopt;
  }
  auto raw = inference::parse_raw_extraction(*answer);
  if (!raw) {
    log::warn(kExtractTarget, "extract_actionable_item: JSON parse failed",
              {log::text("error", raw.error().chain()), log::text("raw", inference::truncate_chars_256(*answer))});
    return std::nullopt;
  }
  auto item = inference::extract_resolve_dates(std::move(*raw), snippet, now);
  if (!item) log::debug(kExtractTarget, "extract_actionable_item: validators rejected the model output");
  return item;
}

void run_actionable_extraction(std::shared_ptr<const ActionableEnv> env, ActionableInput input) {
  base::Clock& clock = *env->clock;
  base::ThreadPool& pool = env->pool != nullptr ? *env->pool : base::blocking_pool();
  auto shared_input = std::make_shared<const ActionableInput>(std::move(input));
  const auto finish = [&](const std::optional<inference::ResolvedExtraction>& item, base::SteadyTime start,
                          std::string_view backend) {
    if (!item) {
      log_rejected(elapsed_ms(clock, start), backend);
      return;
    }
    log_ok(*item, elapsed_ms(clock, start), backend);
    show_extraction_suggestion(*item, env->surface.get(), env->pending.get());
  };

  if (const auto route = env->cloud_route ? env->cloud_route() : std::nullopt) {
    const base::SteadyTime start = clock.steady_now();
    auto result = base::run_within<std::optional<inference::ResolvedExtraction>>(
        pool, clock,
        [env, route = *route, shared_input] {
          return extract_actionable_item_cloud(*env, route.first, route.second, shared_input->snippet,
                                               shared_input->app_name, shared_input->now);
        },
        kCloudExtractDeadline);
    if (!result) {
      log::warn(kExtractTarget, "cloud extract=timeout after 20s");
      return;
    }
    finish(*result, start, "cloud");
    return;
  }

  if (!env->local_backend) return;
  auto backend = env->local_backend();
  if (!backend) {
    log::debug(kExtractTarget, "extract: sidecar unavailable, skipping", {log::text("error", backend.error().chain())});
    return;
  }
  if (*backend == nullptr) {
    log::debug(kExtractTarget, "extract: backend slot empty after get_or_start");
    return;
  }
  const base::SteadyTime start = clock.steady_now();
  // Passing the deadline stops the completion; the route holds the backend until it returns.
  auto abandon = std::make_shared<std::stop_source>();
  auto result = base::run_within<std::optional<inference::ResolvedExtraction>>(
      pool, clock,
      [backend = std::move(*backend), shared_input, abandon] {
        return extract_actionable_item(*backend, shared_input->snippet, shared_input->app_name, kLocalTimeZone,
                                       shared_input->now, abandon->get_token());
      },
      kLocalExtractDeadline);
  if (!result) {
    abandon->request_stop();
    log::warn(kExtractTarget, "extract=timeout",
              {log::display("deadline_secs", kLocalExtractDeadline.count()), log::text("backend", "local")});
    return;
  }
  finish(*result, start, "local");
}

}  // namespace vantlecor::inbound

#include "inference/prompt_registry.h"

#include <fmt/format.h>

#include <limits>

#include "base/json.h"
#include "base/log.h"
#include "config/cloud_address.h"
#include "net/cloud_request.h"

namespace vantlecor::inference {

namespace {

constexpr std::string_view kPromptTarget = "vantlecor_desktop_lib::inference::prompt_registry";

}  // namespace

base::Result<PromptResponse> parse_prompt_response(std::string_view body) {
  // A member given twice is refused, not silently replaced.
  auto parsed = base::parse_json_strict(body);
  if (!parsed) return base::fail(parsed.error());
  const base::Json& answer = *parsed;
  if (!answer.is_object()) return base::fail("not a JSON object");

  PromptResponse response;
  const auto text = answer.find("promptText");
  if (text == answer.end()) return base::fail("missing field `promptText`");
  if (!text->is_string()) return base::fail("invalid type for `promptText`: expected a string");
  response.prompt_text = text->get<std::string>();
  if (auto it = answer.find("model"); it != answer.end() && !it->is_null()) {
    if (!it->is_string()) return base::fail("invalid type for `model`: expected a string");
    response.model = it->get<std::string>();
  }
  if (auto it = answer.find("maxTokens"); it != answer.end() && !it->is_null()) {
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
      return base::fail("invalid value for `maxTokens`: expected a whole number within 32 bits");
    }
    response.max_tokens = static_cast<std::uint32_t>(it->get<std::uint64_t>());
  }
  if (auto it = answer.find("temperature"); it != answer.end() && !it->is_null()) {
    if (!it->is_number()) return base::fail("invalid type for `temperature`: expected a number");
    response.temperature = it->get<float>();
  }
  return response;
}

PromptRegistry::PromptRegistry(PromptRegistryOptions options)
    : options_(std::move(options)), clock_(options_.clock ? *options_.clock : base::real_clock()) {}

std::optional<PromptResponse> PromptRegistry::cached(std::string_view key, bool fresh_only) {
  std::lock_guard lock(mutex_);
  const auto it = cache_.find(key);
  if (it == cache_.end()) return std::nullopt;
  if (fresh_only) {
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(clock_.steady_now() - it->second.fetched_at);
    if (age >= kPromptFreshFor) return std::nullopt;
  }
  return it->second.response;
}

base::Result<PromptResponse> PromptRegistry::fetch(std::string_view key, std::string_view base_url,
                                                   const std::string& token) {
  // The session goes only to the service's own hosts, and the key stays one path segment.
  const std::string base =
      options_.resolve_base_url ? options_.resolve_base_url(base_url) : config::cloud_call_base_url(base_url);
  const std::string url = net::cloud_url(base, "/api/prompts/" + net::path_segment(key));
  auto client = VTRY(net::cloud_client(options_.fetch_timeout));
  net::HttpRequest request;
  request.url = url;
  request.headers.push_back({"Authorization", "Bearer " + token});
  auto answer = VTRY(client->send(std::move(request)));
  if (answer.status < 200 || answer.status > 299) {
    return base::fail("prompt fetch returned HTTP " + net::status_text(answer.status));
  }
  return parse_prompt_response(answer.body);
}

PromptResponse PromptRegistry::get_response(std::string_view key, std::string_view base_url,
                                            const std::optional<std::string>& session_token,
                                            std::string_view default_text) {
  if (auto fresh = cached(key, true)) return std::move(*fresh);
  if (session_token) {
    auto fetched = fetch(key, base_url, *session_token);
    if (fetched) {
      std::lock_guard lock(mutex_);
      cache_.insert_or_assign(std::string(key), Cached{*fetched, clock_.steady_now()});
      return std::move(*fetched);
    }
    log::warn(kPromptTarget, "prompt fetch failed — falling back to cached or bundled default",
              {log::text("prompt_key", std::string(key)), log::text("error", fetched.error().chain())});
  }
  if (auto any = cached(key, false)) return std::move(*any);
  return PromptResponse{std::string(default_text), std::nullopt, std::nullopt, std::nullopt};
}

std::string PromptRegistry::get(std::string_view key, std::string_view base_url,
                                const std::optional<std::string>& session_token, std::string_view default_text) {
  return get_response(key, base_url, session_token, default_text).prompt_text;
}

void PromptRegistry::invalidate(std::string_view key) {
  std::lock_guard lock(mutex_);
  if (auto it = cache_.find(key); it != cache_.end()) cache_.erase(it);
}

PromptRegistry& process_prompt_registry() {
  static PromptRegistry registry;
  return registry;
}

}  // namespace vantlecor::inference

// The prompt registry: the one place a feature gets the instruction text it sends to a model.
// The text for a key is fetched from the cloud under the user's session and kept five minutes;
// without the cloud the last fetched text serves, however old, else the feature's own built-in
// text. It never fails. The cloud may also suggest a model, a token budget and a temperature,
// which the caller uses where given. Logs to "vantlecor_desktop_lib::inference::prompt_registry".
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"

namespace vantlecor::inference {

struct PromptResponse {
  std::string prompt_text;
  std::optional<std::string> model;
  std::optional<std::uint32_t> max_tokens;
  std::optional<float> temperature;
  bool operator==(const PromptResponse&) const = default;
};

// The cloud's answer: `promptText` required; `model`, `maxTokens` (a whole number within 32
// bits) and `temperature` optional (null reads as absent); unknown members ignored. A member
// given twice, a wrong type or text after the object makes it unusable.
base::Result<PromptResponse> parse_prompt_response(std::string_view body);

inline constexpr std::chrono::seconds kPromptFreshFor{300};

struct PromptRegistryOptions {
  base::Clock* clock = nullptr;  // default: the real clock
  std::chrono::milliseconds fetch_timeout{10'000};
  // Turns the caller's base address into one the session may go to (the allowlist); empty:
  // the program's own.
  std::function<std::string(std::string_view)> resolve_base_url;
};

// The cache: fetched answers by key (byte for byte), each with its fetch instant. `mutex_`
// guards the map and is never held across a request. Any thread; the calls block on the
// network, so callers run them on the blocking pool.
class PromptRegistry {
 public:
  explicit PromptRegistry(PromptRegistryOptions options = {});

  // A fresh cached answer, else a fetch (with a session), else the cached answer of any age,
  // else `default_text` alone. A failed fetch logs one warning.
  PromptResponse get_response(std::string_view key, std::string_view base_url,
                              const std::optional<std::string>& session_token, std::string_view default_text);
  std::string get(std::string_view key, std::string_view base_url, const std::optional<std::string>& session_token,
                  std::string_view default_text);
  // The next request for `key` fetches afresh.
  void invalidate(std::string_view key);

 private:
  struct Cached {
    PromptResponse response;
    base::SteadyTime fetched_at;
  };
  base::Result<PromptResponse> fetch(std::string_view key, std::string_view base_url, const std::string& token);
  std::optional<PromptResponse> cached(std::string_view key, bool fresh_only);

  const PromptRegistryOptions options_;
  base::Clock& clock_;
  std::mutex mutex_;
  std::map<std::string, Cached, std::less<>> cache_;
};

// The program's one registry.
PromptRegistry& process_prompt_registry();

}  // namespace vantlecor::inference

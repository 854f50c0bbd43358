// The client of an OpenAI-compatible inference server that the user runs on this machine or
// the private network: POST <base>/chat/completions, streamed as server-sent events or whole
// and constrained to one JSON object. Every message is redacted before it leaves the program;
// no credential is sent; redirects are not followed and proxies are not used.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "inference/mod.h"

namespace vantlecor::net {
class HttpClient;
class HttpStream;
}  // namespace vantlecor::net

namespace vantlecor::inference {

inline constexpr std::string_view kOpenAiCompatTarget = "vantlecor_desktop_lib::inference::openai_compat";

// The endpoint's token estimate: one token per three bytes of UTF-8, rounded up.
std::uint32_t endpoint_estimate_tokens(std::string_view text);

// Immutable once built; any number of calls may run on it at once, each with its own requests.
// Streams are read on the consumer's thread.
class EndpointBackend final : public InferenceBackend {
 public:
  // `exchange_limit` bounds each exchange from its start to the end of its body.
  static base::Result<std::shared_ptr<EndpointBackend>> create(
      std::string_view base_url, std::string model, ModelProfile profile, std::uint32_t context_tokens,
      std::chrono::milliseconds exchange_limit = std::chrono::seconds(300));

  base::Result<std::unique_ptr<TokenStream>> stream_prompt(std::string prompt, GenerationOptions options,
                                                           std::stop_token stop = {}) override;
  base::Result<std::unique_ptr<TokenStream>> stream_chat(const std::vector<ChatMessage>& messages,
                                                         const std::optional<std::string>& system,
                                                         GenerationOptions options, std::stop_token stop = {}) override;
  base::Result<std::string> complete_constrained(std::string prompt, std::string grammar, GenerationOptions options,
                                                 std::stop_token stop = {}) override;
  base::Result<std::string> chat_constrained(const std::vector<ChatMessage>& messages,
                                             const std::optional<std::string>& system, std::string grammar,
                                             GenerationOptions options, std::stop_token stop = {}) override;
  const ModelProfile& profile() const override { return profile_; }
  std::uint32_t context_tokens() const override { return context_tokens_; }
  std::optional<std::uint32_t> count_tokens(std::string_view text) override { return endpoint_estimate_tokens(text); }
  base::Status shutdown() override { return {}; }

  const std::string& base_url() const { return base_url_; }

 private:
  struct Flags {
    bool json_mode = false;
    bool tuning_fields = false;
    bool stream = false;
  };
  EndpointBackend(std::string base_url, std::string model, ModelProfile profile, std::uint32_t context_tokens,
                  std::shared_ptr<net::HttpClient> client, std::chrono::milliseconds exchange_limit);

  base::Result<std::unique_ptr<net::HttpStream>> chat_request(const std::optional<std::string>& system,
                                                              const std::vector<ChatMessage>& messages,
                                                              const GenerationOptions& options, Flags flags,
                                                              std::stop_token stop) const;
  base::Result<std::unique_ptr<TokenStream>> chat_retry_plain(const std::optional<std::string>& system,
                                                              const std::vector<ChatMessage>& messages,
                                                              const GenerationOptions& options,
                                                              std::stop_token stop) const;
  base::Result<std::string> chat_json(const std::optional<std::string>& system,
                                      const std::vector<ChatMessage>& messages, const GenerationOptions& options,
                                      std::stop_token stop) const;

  const std::string base_url_;
  const std::string model_;
  const ModelProfile profile_;
  const std::uint32_t context_tokens_;
  const std::shared_ptr<net::HttpClient> client_;
  const std::chrono::milliseconds exchange_limit_;
};

}  // namespace vantlecor::inference

// The interface every local text-generation backend implements (the program's own model
// server, or an OpenAI-compatible server the user runs), its records, and what is built on it
// alike for every backend: draining a stream, and fitting a generation length to the context.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vantlecor::inference {

inline constexpr std::string_view kInferenceTarget = "vantlecor_desktop_lib::inference";

enum class ChatRole { System, User, Assistant };
// "system", "user" or "assistant".
std::string_view chat_role_name(ChatRole role);

struct ChatMessage {
  ChatRole role = ChatRole::User;
  std::string content;
  bool operator==(const ChatMessage&) const = default;
};

// Per-call settings chosen by the caller. The last three are read only by the model-server
// backend; `interactive` false sends its request through the lane gate first.
struct GenerationOptions {
  std::vector<std::string> stop;
  std::uint32_t max_tokens = 0;
  float temperature = 0.0f;
  bool cache_prompt = false;
  bool interactive = false;
  bool ignore_eos = false;
};

// One item of a generation stream.
struct StreamToken {
  std::string text;
  bool done = false;
  bool operator==(const StreamToken&) const = default;
};

// The chat template a model is driven with. Only Qwen has a rendering.
enum class PromptTemplate { Qwen, Llama3, Phi4, Mistral, ChatML, Gemma };
std::string_view prompt_template_name(PromptTemplate t);

struct ModelProfile {
  std::string id;
  std::string display_name;
  std::string file_name;
  std::vector<std::string> stop_sequences;
  PromptTemplate template_ = PromptTemplate::Qwen;
};

// The one built-in profile both backends carry.
ModelProfile default_model_profile();

// A generation in progress, read by one thread. Each call waits for the next item; none once
// the stream has ended. An error ends the stream. Dropping it abandons the generation (its
// exchange with the server is closed). `stop` gives up the wait with an error.
class TokenStream {
 public:
  virtual ~TokenStream() = default;
  virtual base::Result<std::optional<StreamToken>> next(std::stop_token stop = {}) = 0;
};

// A text-generation backend. Shared by handle; any number of calls may run on it at once
// from any threads. Every blocking call takes a stop token that ends its waits early.
class InferenceBackend {
 public:
  virtual ~InferenceBackend() = default;

  virtual base::Result<std::unique_ptr<TokenStream>> stream_prompt(std::string prompt, GenerationOptions options,
                                                                   std::stop_token stop = {}) = 0;
  // Default: the chat rendered with render_chatml, then stream_prompt.
  virtual base::Result<std::unique_ptr<TokenStream>> stream_chat(const std::vector<ChatMessage>& messages,
                                                                 const std::optional<std::string>& system,
                                                                 GenerationOptions options, std::stop_token stop = {});
  virtual base::Result<std::string> complete_constrained(std::string prompt, std::string grammar,
                                                         GenerationOptions options, std::stop_token stop = {}) = 0;
  // Default: the chat rendered with render_chatml, then complete_constrained.
  virtual base::Result<std::string> chat_constrained(const std::vector<ChatMessage>& messages,
                                                     const std::optional<std::string>& system, std::string grammar,
                                                     GenerationOptions options, std::stop_token stop = {});
  virtual const ModelProfile& profile() const = 0;
  virtual std::uint32_t context_tokens() const = 0;
  virtual std::optional<std::uint32_t> count_tokens(std::string_view text) = 0;
  // fit_generation_budget on the prompt.
  std::uint32_t fit_max_tokens(std::string_view prompt, std::uint32_t requested);
  // The chat rendered, then count_tokens; an error only for a template with no rendering.
  base::Result<std::optional<std::uint32_t>> count_chat_tokens(const std::vector<ChatMessage>& messages,
                                                               const std::optional<std::string>& system);
  // The chat rendered, then fit_generation_budget; an error as for count_chat_tokens.
  base::Result<std::uint32_t> fit_chat_max_tokens(const std::vector<ChatMessage>& messages,
                                                  const std::optional<std::string>& system, std::uint32_t requested);
  virtual base::Status shutdown() = 0;

 protected:
  // The prompt of a chat in this backend's template.
  base::Result<std::string> render_chat(const std::vector<ChatMessage>& messages,
                                        const std::optional<std::string>& system) const;
};

// The generation length to ask for: `requested`, cut so that the prompt and the answer fit
// the backend's context with a margin of 64 tokens, and never below 32. Never fails.
std::uint32_t fit_generation_budget(InferenceBackend& backend, std::string_view prompt, std::uint32_t requested);

// Drains a stream into one text: up to the first item marked done, or its end; the stream's
// error (the text so far dropped) when one comes. The stream is dropped either way.
base::Result<std::string> collect_response(std::unique_ptr<TokenStream> stream, std::stop_token stop = {});

}  // namespace vantlecor::inference

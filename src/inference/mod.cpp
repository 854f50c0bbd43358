#include "inference/mod.h"

#include "base/log.h"
#include "inference/prompt.h"

namespace vantlecor::inference {

std::string_view chat_role_name(ChatRole role) {
  switch (role) {
    case ChatRole::System: return "system";
    case ChatRole::User: return "user";
    case ChatRole::Assistant: return "assistant";
  }
  return "user";
}

std::string_view prompt_template_name(PromptTemplate t) {
  switch (t) {
    case PromptTemplate::Qwen: return "Qwen";
    case PromptTemplate::Llama3: return "Llama3";
    case PromptTemplate::Phi4: return "Phi4";
    case PromptTemplate::Mistral: return "Mistral";
    case PromptTemplate::ChatML: return "ChatML";
    case PromptTemplate::Gemma: return "Gemma";
  }
  return "Qwen";
}

ModelProfile default_model_profile() {
  return ModelProfile{"qwen35-4b",
                      "Qwen 3.5 4B",
                      "Qwen3.5-4B-UD-Q4_K_XL.gguf",
                      {"<|im_end|>", "<|im_start|>", "</s>"},
                      PromptTemplate::Qwen};
}

base::Result<std::string> InferenceBackend::render_chat(const std::vector<ChatMessage>& messages,
                                                        const std::optional<std::string>& system) const {
  VTRY(check_prompt_template(profile().template_));
  return render_chatml(system, messages);
}

base::Result<std::unique_ptr<TokenStream>> InferenceBackend::stream_chat(const std::vector<ChatMessage>& messages,
                                                                         const std::optional<std::string>& system,
                                                                         GenerationOptions options,
                                                                         std::stop_token stop) {
  std::string prompt = VTRY(render_chat(messages, system));
  return stream_prompt(std::move(prompt), std::move(options), std::move(stop));
}

base::Result<std::string> InferenceBackend::chat_constrained(const std::vector<ChatMessage>& messages,
                                                             const std::optional<std::string>& system,
                                                             std::string grammar, GenerationOptions options,
                                                             std::stop_token stop) {
  std::string prompt = VTRY(render_chat(messages, system));
  return complete_constrained(std::move(prompt), std::move(grammar), std::move(options), std::move(stop));
}

std::uint32_t InferenceBackend::fit_max_tokens(std::string_view prompt, std::uint32_t requested) {
  return fit_generation_budget(*this, prompt, requested);
}

base::Result<std::optional<std::uint32_t>> InferenceBackend::count_chat_tokens(
    const std::vector<ChatMessage>& messages, const std::optional<std::string>& system) {
  const std::string prompt = VTRY(render_chat(messages, system));
  return count_tokens(prompt);
}

base::Result<std::uint32_t> InferenceBackend::fit_chat_max_tokens(const std::vector<ChatMessage>& messages,
                                                                  const std::optional<std::string>& system,
                                                                  std::uint32_t requested) {
  const std::string prompt = VTRY(render_chat(messages, system));
  return fit_generation_budget(*this, prompt, requested);
}

std::uint32_t fit_generation_budget(InferenceBackend& backend, std::string_view prompt, std::uint32_t requested) {
  constexpr std::uint32_t kMargin = 64;
  constexpr std::uint32_t kFloor = 32;
  const std::uint32_t ctx = backend.context_tokens();
  if (ctx == 0) return requested;
  const std::optional<std::uint32_t> prompt_tokens = backend.count_tokens(prompt);
  if (!prompt_tokens) return requested;
  const std::uint32_t room = *prompt_tokens > ctx ? 0 : ctx - *prompt_tokens;
  if (room > kMargin) {
    const std::uint32_t fitted = std::min(room - kMargin, requested);
    if (fitted < requested) {
      log::info(kInferenceTarget, "capping generation length to fit the model's context window",
                {log::display("ctx", ctx), log::display("prompt_tokens", *prompt_tokens),
                 log::display("requested", requested), log::display("fitted", fitted)});
    }
    return fitted;
  }
  log::error(kInferenceTarget,
             "prompt alone fills the model's context \u2014 no room to answer; the prompt budget must be reduced for "
             "this model",
             {log::display("ctx", ctx), log::display("prompt_tokens", *prompt_tokens)});
  return kFloor;
}

base::Result<std::string> collect_response(std::unique_ptr<TokenStream> stream, std::stop_token stop) {
  std::string text;
  for (;;) {
    auto item = stream->next(stop);
    if (!item) return base::fail(std::move(item).error());
    if (!*item) return text;
    text += (*item)->text;
    if ((*item)->done) return text;
  }
}

}  // namespace vantlecor::inference

#include "agent/classifier.h"

#include <algorithm>

#include "agent/prompts.h"
#include "base/deadline.h"
#include "base/log.h"
#include "base/text.h"
#include "inference/prompt_registry.h"

namespace vantlecor::agent {

namespace {

constexpr std::uint32_t kRouterMinTokens = 1000;
constexpr std::uint32_t kClassifierTokens = 1500;
constexpr float kClassifierTemperature = 0.1f;
constexpr std::size_t kVerdictRawChars = 200;

inference::PromptRegistry& registry_of(const ClassifierServices& services) {
  return services.prompts ? *services.prompts : inference::process_prompt_registry();
}

}  // namespace

std::string truncate_chars_agent(std::string_view text, std::size_t n) {
  if (base::char_count(text) <= n) return std::string(text);
  std::string out(base::truncate_utf8(text, n));
  out += "…";
  return out;
}

ClassifierOutcome agent_classify_question(std::string_view base_url, std::string_view session_token,
                                          ClassifierRequest request, const ClassifierServices& services,
                                          std::stop_token stop) {
  base::Clock& clock = services.clock ? *services.clock : base::real_clock();
  const base::DeadlineStop deadline(clock, kClassifierBudget, std::move(stop));
  const auto timed_out = [] { return ClassifierOutcome{ClassifierOutcome::Kind::TimedOut, {}, std::nullopt}; };
  const auto failed = [](std::string context, base::Error cause) {
    return ClassifierOutcome{ClassifierOutcome::Kind::Failed, {}, base::Error::wrap(std::move(context), std::move(cause))};
  };

  inference::CloudChatInputs inputs{.messages = {{"system", std::move(request.system)}, {"user", std::move(request.user)}},
                                    .base_url = std::string(base_url),
                                    .session_token = std::string(session_token),
                                    .max_tokens = request.max_tokens,
                                    .temperature = request.temperature,
                                    .model = std::move(request.model),
                                    .prompt_key = std::string(kClassifierPromptKey)};
  inference::CloudCallOptions options = services.cloud;
  options.timeout = std::min<std::chrono::milliseconds>(options.timeout, kClassifierBudget);
  auto stream = inference::cloud_chat(std::move(inputs), options);
  if (!stream) {
    if (deadline.token().stop_requested()) return timed_out();
    return failed("classifier: stream_cloud_chat failed to start", std::move(stream).error());
  }
  auto reply = inference::collect_cloud_reply(**stream, deadline.token());
  if (reply) return {ClassifierOutcome::Kind::Completed, std::move(*reply), std::nullopt};
  // The stream is dropped on the way out, which closes the exchange.
  if (deadline.token().stop_requested()) return timed_out();
  return failed("classifier: stream error", std::move(reply).error());
}

bool document_intent_is_create(std::string_view reply) {
  const std::string lowered = base::to_lower(base::trim_unicode(reply));
  const std::size_t create = lowered.find("create");
  if (create == std::string::npos) return false;
  const std::size_t read = lowered.find("read");
  return read == std::string::npos || read < create;
}

std::uint32_t document_intent_max_tokens(std::optional<std::uint32_t> fetched) {
  return fetched && *fetched > kRouterMinTokens ? *fetched : kRouterMinTokens;
}

bool route_document_intent(std::string_view request, std::string_view base_url, std::string_view session_token,
                           const ClassifierServices& services) {
  const std::optional<std::string> token(session_token);
  const inference::PromptResponse prompt =
      registry_of(services).get_response(kDocumentIntentPromptKey, base_url, token, document_intent_prompt_default());
  const std::string model = prompt.model.value_or("(server default)");
  ClassifierRequest call{.system = prompt.prompt_text,
                         .user = std::string(request),
                         .model = prompt.model,
                         .max_tokens = document_intent_max_tokens(prompt.max_tokens),
                         .temperature = prompt.temperature.value_or(0.0f)};
  const ClassifierOutcome outcome = agent_classify_question(base_url, session_token, std::move(call), services);
  switch (outcome.kind) {
    case ClassifierOutcome::Kind::TimedOut:
      log::warn(kClassifierTarget, "document intent router: timed out — routing to read");
      return false;
    case ClassifierOutcome::Kind::Failed:
      log::warn(kClassifierTarget, "document intent router: call failed — routing to read",
                {log::text("error", outcome.error->chain())});
      return false;
    case ClassifierOutcome::Kind::Completed: break;
  }
  const bool create = document_intent_is_create(outcome.reply);
  log::info(kClassifierTarget, "document intent router: verdict",
            {log::text("model", model), log::text("verdict", create ? "create" : "read"),
             log::text("raw", truncate_chars_agent(base::trim_unicode(outcome.reply), kVerdictRawChars))});
  return create;
}

ClassifierRequest question_classifier_request(inference::PromptRegistry& prompts, std::string_view base_url,
                                              const std::optional<std::string>& session_token, base::SystemTime now,
                                              std::string_view catalogue,
                                              std::span<const inference::CloudMessage> history,
                                              std::string_view question) {
  inference::PromptResponse prompt =
      prompts.get_response(kClassifierPromptKey, base_url, session_token, classifier_prompt_default());
  return ClassifierRequest{.system = std::move(prompt.prompt_text),
                           .user = classifier_user_message(now, catalogue, history, question),
                           .model = std::move(prompt.model),
                           .max_tokens = prompt.max_tokens.value_or(kClassifierTokens),
                           .temperature = prompt.temperature.value_or(kClassifierTemperature)};
}

}  // namespace vantlecor::agent

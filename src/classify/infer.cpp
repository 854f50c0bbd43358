#include "classify/infer.h"

#include <utility>

#include "base/log.h"
#include "inference/completion.h"
#include "inference/prompt.h"

namespace vantlecor::classify {
namespace {

class ProgramCloudReply final : public CloudReply {
 public:
  explicit ProgramCloudReply(std::unique_ptr<inference::CloudChatStream> stream) : stream_(std::move(stream)) {}
  base::Result<std::optional<inference::CloudStreamChunk>> next(std::stop_token stop) override {
    return stream_->next(std::move(stop));
  }

 private:
  std::unique_ptr<inference::CloudChatStream> stream_;
};

}  // namespace

void warn_error(std::string_view message, const base::Error& error) {
  log::warn(kClassifyTarget, message, {log::text("error", error.chain())});
}

CloudChatStarter program_cloud_chat() {
  return [](inference::CloudChatInputs inputs) -> base::Result<std::unique_ptr<CloudReply>> {
    auto stream = VTRY(inference::cloud_chat(std::move(inputs)));
    return std::unique_ptr<CloudReply>(std::make_unique<ProgramCloudReply>(std::move(stream)));
  };
}

ModelAnswer read_model_answer(std::string_view text, std::string_view parse_failed) {
  auto raw = parse_classifier_output(text);
  if (!raw) {
    warn_error(parse_failed, raw.error());
    return ModelAnswer::failed();
  }
  return {.classification = normalize_classification(std::move(*raw))};
}

ModelAnswer classify_via_cloud(const CloudCall& call, std::string_view system_prompt, std::string_view prompt_id,
                               const MessageForClassification& message, std::stop_token stop) {
  if (!call.cloud_ai_enabled || !call.cloud_ai_enabled() || !call.start) return ModelAnswer::unavailable();
  inference::CloudChatInputs inputs;
  inputs.messages = {{"system", std::string(system_prompt)}, {"user", build_classify_request(message)}};
  inputs.base_url = call.base_url;
  inputs.session_token = call.session_token;
  inputs.max_tokens = kClassifyMaxTokens;
  inputs.temperature = kClassifyTemperature;
  inputs.prompt_key = std::string(prompt_id);
  auto reply = call.start(std::move(inputs));
  if (!reply) {
    warn_error("cloud classify: request failed", reply.error());
    return ModelAnswer::failed();
  }
  std::string text;
  while (true) {
    auto chunk = (*reply)->next(stop);
    if (!chunk) {
      warn_error("cloud classify: stream error", chunk.error());
      return ModelAnswer::failed();
    }
    if (!*chunk) break;
    text += (*chunk)->content;
    if ((*chunk)->stop) break;
  }
  return read_model_answer(text, "cloud classify: parse failed");
}

ModelAnswer classify_via_local(const LocalBackendSource& backend, std::string_view system_prompt,
                               const MessageForClassification& message, std::stop_token stop) {
  if (!backend) return ModelAnswer::unavailable();
  auto acquired = backend();
  if (!acquired) {
    log::debug(kClassifyTarget, "local backend start failed", {log::text("error", acquired.error().chain())});
    return ModelAnswer::unavailable();
  }
  const std::shared_ptr<inference::InferenceBackend> local = std::move(*acquired);
  if (!local) return ModelAnswer::unavailable();

  inference::CompletionOptions options = inference::completion_options_for(*local);
  options.max_tokens = kClassifyMaxTokens;
  options.temperature = kClassifyTemperature;
  const std::vector<inference::ChatMessage> turns{
      {inference::ChatRole::User, inference::defuse_chat_markers(build_classify_request(message))}};
  auto stream = local->stream_chat(turns, std::string(system_prompt), std::move(options), stop);
  if (!stream) {
    warn_error("local classify: completion failed", stream.error());
    return ModelAnswer::failed();
  }
  auto text = inference::collect_response(std::move(*stream), stop);
  if (!text) {
    warn_error("local classify: collect failed", text.error());
    return ModelAnswer::failed();
  }
  return read_model_answer(*text, "local classify: parse failed");
}

}  // namespace vantlecor::classify

#include "inference/local_runs.h"

#include "base/log.h"
#include "inference/completion.h"
#include "platform/shell.h"

namespace vantlecor::inference {

namespace {

constexpr std::string_view kSidekickTarget = "vantlecor_desktop_lib::commands::sidekick";
constexpr std::string_view kLocalDisabledMessage =
    "Local AI is turned off, and Cloud features are also off. Turn one of them on in Settings → AI to use the "
    "assistant.";
constexpr std::uint32_t kSidekickRequestedTokens = 4096;

}  // namespace

ChatTurns messages_to_chat_turns(const std::vector<CloudMessage>& messages) {
  ChatTurns out;
  for (const CloudMessage& m : messages) {
    if (m.role == "system") {
      out.system = m.content;
    } else if (m.role == "user") {
      out.turns.push_back({ChatRole::User, m.content});
    } else if (m.role == "assistant") {
      out.turns.push_back({ChatRole::Assistant, m.content});
    }
  }
  return out;
}

std::expected<void, SidekickChatError> sidekick_local_chat(const std::vector<CloudMessage>& messages, LazyBackend& slot,
                                                           platform::Shell& shell, InferenceCancel& cancel,
                                                           InferenceLanes& lanes) {
  if (!slot.local_inference_enabled())
    return std::unexpected(SidekickChatError{"local_disabled", std::string(kLocalDisabledMessage)});
  InteractiveTurnGuard turn(lanes);
  auto backend = slot.apply_device_choice();
  if (!backend) return std::unexpected(SidekickChatError{"local_unavailable", backend.error().message});
  const ChatTurns chat = messages_to_chat_turns(messages);
  const std::optional<std::string> system = chat.system.empty() ? std::nullopt : std::optional(chat.system);
  const auto failed = [](const base::Error& error) {
    const std::string text = error.chain();
    log::error(kSidekickTarget, "sidekick local chat error: " + text);
    return std::unexpected(SidekickChatError{"local_chat_failed", text});
  };
  const auto budget = (*backend)->fit_chat_max_tokens(chat.turns, system, kSidekickRequestedTokens);
  if (!budget) return failed(budget.error());
  GenerationOptions options = completion_options_default();
  options.stop = (*backend)->profile().stop_sequences;
  options.max_tokens = *budget;
  options.interactive = true;
  const auto answer = local_chat_complete(
      **backend, chat.system, chat.turns, options,
      [&shell](std::string text, bool) {
        if (text.empty()) return;
        shell.emit_to(kSidekickPanelWindow, kSidekickChatEvent, base::Json{{"type", "token"}, {"text", text}});
      },
      cancel);
  if (!answer) return failed(answer.error());
  return {};
}

base::Status daily_summary_local_run(LazyBackend& slot, const std::string& system, const std::string& prompt,
                                     platform::Shell& shell, InferenceCancel& cancel) {
  if (!slot.local_inference_enabled()) return base::fail("Local inference is disabled in settings.");
  if (auto started = slot.get_or_start(); !started) return base::fail(started.error().message);
  const LazyBackend::ReadGuard guard = slot.read();  // held until the summary is written
  if (!guard.backend()) return base::fail("inference backend not available");
  InferenceBackend& backend = *guard.backend();
  const std::vector<ChatMessage> turns{{ChatRole::User, prompt}};
  const GenerationOptions options = completion_options_for(backend);
  auto answer = local_chat_complete(
      backend, system, turns, options,
      [&shell](std::string text, bool done) {
        shell.emit(kDailySummaryTokenEvent, base::Json{{"text", std::move(text)}, {"done", done}});
      },
      cancel);
  if (!answer) return base::fail(answer.error().chain());
  return {};
}

base::Result<std::unique_ptr<CloudChatStream>> cloud_chat_stream(CloudChatInputs inputs,
                                                                 std::optional<base::OrderedJson> json_schema,
                                                                 const CloudCallOptions& options) {
  inputs.feature.reset();
  inputs.frequency_penalty.reset();
  return stream_cloud_chat(std::move(inputs), std::move(json_schema), options);
}

}  // namespace vantlecor::inference

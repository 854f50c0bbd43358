// The two features that answer with the on-device model while streaming into their view: the
// Sidekick panel's chat turn and the daily summary. Each checks that local inference is on,
// obtains the backend from the slot, runs the shared local chat, turns the answer's pieces into
// its view's events and reports failures in its own terms. Both block on the caller's thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "inference/cloud.h"
#include "inference/lane.h"
#include "inference/lazy.h"
#include "inference/local_chat.h"
#include "inference/mod.h"

namespace vantlecor::platform {
class Shell;
}

namespace vantlecor::inference {

inline constexpr std::string_view kSidekickPanelWindow = "sidekick-panel";
inline constexpr std::string_view kSidekickChatEvent = "sidekick:chat-event";
inline constexpr std::string_view kDailySummaryTokenEvent = "daily_summary:token";

// A conversation as the model reads it: the last "system" message's content (empty without
// one) and every "user" or "assistant" message as a turn, in order; other roles are skipped.
struct ChatTurns {
  std::string system;
  std::vector<ChatMessage> turns;
  bool operator==(const ChatTurns&) const = default;
};
ChatTurns messages_to_chat_turns(const std::vector<CloudMessage>& messages);

// The Sidekick's failure: "local_disabled", "local_unavailable" or "local_chat_failed", with the
// sentence the panel shows.
struct SidekickChatError {
  std::string code;
  std::string message;
  bool operator==(const SidekickChatError&) const = default;
};

// Answers the panel's conversation locally as an interactive turn (background local work waits
// meanwhile); every non-empty piece goes to the panel as a "token" chat event at once. The
// answer itself is the panel's already.
std::expected<void, SidekickChatError> sidekick_local_chat(const std::vector<CloudMessage>& messages, LazyBackend& slot,
                                                           platform::Shell& shell,
                                                           InferenceCancel& cancel = inference_cancel_requested(),
                                                           InferenceLanes& lanes = inference_lanes());

// Writes the daily summary locally with the slot held for the whole run (a restart for new
// settings waits for it); every piece, the final one included, goes to every window as
// "daily_summary:token" {text, done}.
base::Status daily_summary_local_run(LazyBackend& slot, const std::string& system, const std::string& prompt,
                                     platform::Shell& shell, InferenceCancel& cancel = inference_cancel_requested());

// The cloud chat with a schema and neither a feature name nor a frequency penalty, for the query
// planner and the brainstorm engine.
base::Result<std::unique_ptr<CloudChatStream>> cloud_chat_stream(CloudChatInputs inputs,
                                                                 std::optional<base::OrderedJson> json_schema,
                                                                 const CloudCallOptions& options = CloudCallOptions{
                                                                     .timeout = kCloudChatTimeout});

}  // namespace vantlecor::inference

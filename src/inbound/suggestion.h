// The suggestion a toast shows ("suggestion:show"), its payload as the toast window reads it
// (members in their declared order), and the emit that sends it to every open window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/json.h"
#include "base/result.h"

namespace vantlecor::platform {
class Shell;
}

namespace vantlecor::inbound {

inline constexpr std::string_view kSuggestionShowEvent = "suggestion:show";

namespace action {
struct StartRecording {};
struct OpenMain {
  std::string path;
};
struct CreateCommitment {
  std::string description;
  std::optional<std::string> deadline_utc;
  std::string source_quote;
};
struct SuggestDraft {
  std::string recipient_identifier;
  std::string intent;
};
struct Dismiss {};
}  // namespace action

using SuggestionAction = std::variant<action::StartRecording, action::OpenMain, action::CreateCommitment,
                                      action::SuggestDraft, action::Dismiss>;

struct Suggestion {
  std::string detector_id;
  std::string instance_key;
  std::string title;
  std::string subtitle;
  SuggestionAction primary_action = action::Dismiss{};
  std::string primary_label;
  std::uint32_t ttl_seconds = 0;
};

// {detectorId, instanceKey, title, subtitle, primaryAction {kind, ...}, primaryLabel, ttlSeconds}.
// Texts that are not well-formed UTF-8 (a window title as read) are repaired lossily.
base::OrderedJson suggestion_payload(const Suggestion& suggestion);
// The payload written compactly, as the windows receive it.
std::string suggestion_payload_json(const Suggestion& suggestion);

// Sends "suggestion:show" with the payload to every open window; shows or creates none. An
// error when the shell could not send it.
base::Status emit_suggestion_show(platform::Shell& shell, const Suggestion& suggestion);

}  // namespace vantlecor::inbound

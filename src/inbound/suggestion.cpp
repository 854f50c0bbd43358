#include "inbound/suggestion.h"

#include <type_traits>

#include "platform/shell.h"

namespace vantlecor::inbound {
namespace {

base::OrderedJson action_json(const SuggestionAction& action) {
  base::OrderedJson out = base::OrderedJson::object();
  std::visit(
      [&out](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, action::StartRecording>) {
          out["kind"] = "startRecording";
        } else if constexpr (std::is_same_v<A, action::OpenMain>) {
          out["kind"] = "openMain";
          out["path"] = a.path;
        } else if constexpr (std::is_same_v<A, action::CreateCommitment>) {
          out["kind"] = "createCommitment";
          out["description"] = a.description;
          out["deadline_utc"] = a.deadline_utc ? base::OrderedJson(*a.deadline_utc) : base::OrderedJson(nullptr);
          out["source_quote"] = a.source_quote;
        } else if constexpr (std::is_same_v<A, action::SuggestDraft>) {
          out["kind"] = "suggestDraft";
          out["recipient_identifier"] = a.recipient_identifier;
          out["intent"] = a.intent;
        } else {
          static_assert(std::is_same_v<A, action::Dismiss>);
          out["kind"] = "dismiss";
        }
      },
      action);
  return out;
}

}  // namespace

base::OrderedJson suggestion_payload(const Suggestion& s) {
  base::OrderedJson out = base::OrderedJson::object();
  out["detectorId"] = s.detector_id;
  out["instanceKey"] = s.instance_key;
  out["title"] = s.title;
  out["subtitle"] = s.subtitle;
  out["primaryAction"] = action_json(s.primary_action);
  out["primaryLabel"] = s.primary_label;
  out["ttlSeconds"] = s.ttl_seconds;
  return out;
}

std::string suggestion_payload_json(const Suggestion& suggestion) {
  return base::compact(suggestion_payload(suggestion));
}

void emit_suggestion_show(platform::Shell& shell, const Suggestion& suggestion) {
  shell.emit_json_text(kSuggestionShowEvent, suggestion_payload_json(suggestion));
}

}  // namespace vantlecor::inbound

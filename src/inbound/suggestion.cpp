#include "inbound/suggestion.h"

#include <type_traits>

#include <exception>

#include "base/text.h"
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
          out["path"] = base::utf8_lossy(a.path);
        } else if constexpr (std::is_same_v<A, action::CreateCommitment>) {
          out["kind"] = "createCommitment";
          out["description"] = base::utf8_lossy(a.description);
          out["deadline_utc"] =
              a.deadline_utc ? base::OrderedJson(base::utf8_lossy(*a.deadline_utc)) : base::OrderedJson(nullptr);
          out["source_quote"] = base::utf8_lossy(a.source_quote);
        } else if constexpr (std::is_same_v<A, action::SuggestDraft>) {
          out["kind"] = "suggestDraft";
          out["recipient_identifier"] = base::utf8_lossy(a.recipient_identifier);
          out["intent"] = base::utf8_lossy(a.intent);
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
  out["detectorId"] = base::utf8_lossy(s.detector_id);
  out["instanceKey"] = base::utf8_lossy(s.instance_key);
  out["title"] = base::utf8_lossy(s.title);
  out["subtitle"] = base::utf8_lossy(s.subtitle);
  out["primaryAction"] = action_json(s.primary_action);
  out["primaryLabel"] = base::utf8_lossy(s.primary_label);
  out["ttlSeconds"] = s.ttl_seconds;
  return out;
}

std::string suggestion_payload_json(const Suggestion& suggestion) {
  return base::compact(suggestion_payload(suggestion));
}

base::Status emit_suggestion_show(platform::Shell& shell, const Suggestion& suggestion) {
  try {
    shell.emit_json_text(kSuggestionShowEvent, suggestion_payload_json(suggestion));
  } catch (const std::exception& e) {
    return base::fail(e.what());
  }
  return {};
}

}  // namespace vantlecor::inbound

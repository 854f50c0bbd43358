#include <array>
#include <string>

#include "base/hash.h"
#include "base/regex.h"
#include "base/text.h"
#include "detector/detector.h"
#include "detector/meeting.h"
#include "detector/relationship_fact.h"

namespace vantlecor::detector {
namespace {

constexpr std::size_t kSubtitleBytes = 80;
constexpr std::size_t kKeyDigestBytes = 8;
constexpr std::uint32_t kCaptureTtlSeconds = 18;

constexpr std::array<std::string_view, 9> kActionablePatterns = {
    R"((?i)\b(funeral|memorial|wake|services for|celebration of life|visitation|graveside|shiva|wedding|reception|graduation|baptism|christening|ceremony|appointment|exam|interview|orientation|recital|performance)\b)",
    R"((?i)\b(today|tomorrow|tonight|this morning|this afternoon|this evening|next (?:mon|tue|wed|thu|fri|sat|sun)|monday|tuesday|wednesday|thursday|friday|saturday|sunday)\b)",
    R"(\b\d{1,2}(?::\d{2})?\s*(?:am|pm|AM|PM)\b)",
    R"(\b\d{4}-\d{2}-\d{2}\b)",
    R"(\b\d{1,2}/\d{1,2}(?:/\d{2,4})?\b)",
    R"((?i)\b(due|deadline|by\s+(?:end of day|eod|eob|cob|noon|tomorrow|next|monday|tuesday|wednesday|thursday|friday|saturday|sunday|the))\b)",
    R"((?i)\b(invoice|bill|statement|payment|amount due|owed)\b)",
    R"((?i)\b(can you|could you|please|don't forget|remember to|need(?:ed)? you to|i need (?:you|to)|action item|to-?do|todo)\b)",
    R"((?i)\b(urgent|asap|right away|immediately)\b)",
};

// The nine actionable patterns joined with "|": the "(?i)" that opens the first stays in force
// for all of them.
const base::Regex& actionable_item_prefilter() {
  static const base::Regex combined("ActionableItem combined prefilter", join_patterns(kActionablePatterns));
  return combined;
}

class ActionableItemDetector final : public Detector {
 public:
  std::string_view id() const override { return kActionableItemId; }
  std::string_view title() const override { return "Things that need your attention"; }
  std::optional<std::span<const std::string_view>> prefilter_patterns() const override {
    return actionable_item_patterns();
  }
  std::optional<Suggestion> evaluate_capture(const FocusContext&, std::string_view text) const override {
    if (!actionable_item_prefilter().search(text)) return std::nullopt;
    return capture_suggestion(kActionableItemId, "ai:", "Possible event or to-do on screen", "Add", text);
  }
};

// A detector that runs a loop of its own: registered only for its id, title and switches.
class LoopDetector final : public Detector {
 public:
  LoopDetector(std::string_view id, std::string_view title) : id_(id), title_(title) {}
  std::string_view id() const override { return id_; }
  std::string_view title() const override { return title_; }

 private:
  std::string_view id_;
  std::string_view title_;
};

}  // namespace

std::span<const std::string_view> actionable_item_patterns() { return kActionablePatterns; }

std::string join_patterns(std::span<const std::string_view> patterns) {
  std::string joined;
  for (std::string_view p : patterns) {
    if (!joined.empty()) joined += '|';
    joined += p;
  }
  return joined;
}

std::vector<std::shared_ptr<const Detector>> registered_detectors() {
  return {
      std::make_shared<MeetingDetector>(),
      std::make_shared<ActionableItemDetector>(),
      std::make_shared<LoopDetector>(kMeetingPrepId, "Meeting prep briefing"),
      std::make_shared<LoopDetector>(kRelationshipDecayId, "Person cooling off"),
      std::make_shared<LoopDetector>(kDejaVuId, "D\u00e9j\u00e0 Vu"),
      std::make_shared<LoopDetector>(kChannelCommitmentDueId, "Channel commitment due"),
      std::make_shared<RelationshipFactDetector>(),
  };
}

std::string text_instance_key(std::string_view prefix, std::string_view text) {
  const base::Sha256Digest digest = base::sha256(text);
  return std::string(prefix) + base::hex_encode(std::span<const std::uint8_t>(digest.data(), kKeyDigestBytes));
}

Suggestion capture_suggestion(std::string_view detector_id, std::string_view key_prefix, std::string_view title,
                              std::string_view primary_label, std::string_view text) {
  Suggestion s;
  s.detector_id = std::string(detector_id);
  s.instance_key = text_instance_key(key_prefix, text);
  s.title = std::string(title);
  s.subtitle = capture_subtitle(text);
  s.primary_action = inbound::action::Dismiss{};
  s.primary_label = std::string(primary_label);
  s.ttl_seconds = kCaptureTtlSeconds;
  return s;
}

std::string capture_subtitle(std::string_view text) {
  return base::truncate_with_ellipsis(base::trim_unicode(text), kSubtitleBytes);
}

}  // namespace vantlecor::detector

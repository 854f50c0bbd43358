// The detectors: small recognisers that look at the foreground window (the focus road) or at
// captured text (the capture road) and may answer with a suggestion for the toast. Each is a
// stateless object made once; the registry (registry.h) holds them with their switches.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "inbound/suggestion.h"

namespace vantlecor::detector {

using inbound::Suggestion;

inline constexpr std::string_view kRegistryTarget = "vantlecor_desktop_lib::detector::registry";
inline constexpr std::string_view kRunnerTarget = "vantlecor_desktop_lib::detector::runner";

inline constexpr std::string_view kMeetingId = "meeting";
inline constexpr std::string_view kActionableItemId = "actionable_item";
inline constexpr std::string_view kMeetingPrepId = "meeting_prep";
inline constexpr std::string_view kRelationshipDecayId = "relationship_decay";
inline constexpr std::string_view kDejaVuId = "deja_vu";
inline constexpr std::string_view kChannelCommitmentDueId = "channel_commitment_due";
inline constexpr std::string_view kRelationshipFactId = "relationship_fact";

// What a detector is told about the foreground window (or about the window of a capture).
struct FocusContext {
  std::string app;  // the process image name as read, with its extension
  std::string title;
  std::optional<std::string> url;  // a browser's address, when it could be read
  bool recording = false;          // a meeting recording is running
  bool speech_model_installed = false;
};

class Detector {
 public:
  virtual ~Detector() = default;
  virtual std::string_view id() const = 0;
  virtual std::string_view title() const = 0;
  virtual std::optional<Suggestion> evaluate_focus(const FocusContext&) const { return std::nullopt; }
  // The patterns captured text must match before evaluate_capture is asked; none: the detector
  // takes no part in the capture road.
  virtual std::optional<std::span<const std::string_view>> prefilter_patterns() const { return std::nullopt; }
  virtual std::optional<Suggestion> evaluate_capture(const FocusContext&, std::string_view) const {
    return std::nullopt;
  }
};

// The seven detectors in registration order: meeting, actionable_item, meeting_prep,
// relationship_decay, deja_vu, channel_commitment_due, relationship_fact.
std::vector<std::shared_ptr<const Detector>> registered_detectors();

// The actionable-item patterns, in order.
std::span<const std::string_view> actionable_item_patterns();

// The patterns joined with "|" and no grouping, so that an inline flag opening the first stays
// in force for the rest (the combined prefilters of the two text detectors).
std::string join_patterns(std::span<const std::string_view> patterns);
// `prefix` and the first 8 bytes of the SHA-256 digest of `text` as 16 lower-case hex digits.
std::string text_instance_key(std::string_view prefix, std::string_view text);
// The suggestion of a text detector about captured `text`: its key `key_prefix` and the text's
// digest, the text as its subtitle, the dismiss action, 18 seconds.
Suggestion capture_suggestion(std::string_view detector_id, std::string_view key_prefix, std::string_view title,
                              std::string_view primary_label, std::string_view text);
// A captured text as a toast's second line: trimmed, and past 80 bytes cut on a character
// boundary and followed by "…".
std::string capture_subtitle(std::string_view text);

}  // namespace vantlecor::detector

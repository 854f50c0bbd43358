// The meeting detector: an online meeting in the foreground (a meeting page in a browser, or a
// meeting application's window) is offered for recording. Pure: it reads only the context.
#pragma once

#include <optional>
#include <string_view>

#include "detector/detector.h"

namespace vantlecor::detector {

class MeetingDetector final : public Detector {
 public:
  std::string_view id() const override { return kMeetingId; }
  std::string_view title() const override { return "Meeting detected"; }
  std::optional<Suggestion> evaluate_focus(const FocusContext& context) const override;
};

// "Meeting detected" with "<label> — <meeting title>" (the label alone when the title is
// empty): start recording with a speech model, else open the meeting settings, 12 seconds.
Suggestion meeting_suggestion_build(std::string_view label, std::string_view meeting_title,
                                    std::string_view instance_key, bool speech_model_installed);
// An ASCII digit, ":" and two more digits in a row (a running call timer); never in a title of
// 3 bytes or fewer.
bool title_has_clock(std::string_view title);
// At least two " | " separators and a first segment that is no Teams navigation page.
bool teams_title_is_meeting_view(std::string_view title);

}  // namespace vantlecor::detector

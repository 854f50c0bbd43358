// The relationship-fact detector: captured text that states how people relate at work (who
// works where or for whom, who reports to whom, who heads what) raises a toast quoting it.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "base/regex.h"
#include "detector/detector.h"

namespace vantlecor::detector {

// The eight patterns, in order.
std::span<const std::string_view> relationship_fact_patterns();
// The eight joined with "|", compiled on first use and shared.
const base::Regex& relationship_fact_prefilter();

class RelationshipFactDetector final : public Detector {
 public:
  std::string_view id() const override { return kRelationshipFactId; }
  std::string_view title() const override { return "People & work relationships"; }
  std::optional<std::span<const std::string_view>> prefilter_patterns() const override {
    return relationship_fact_patterns();
  }
  std::optional<Suggestion> evaluate_capture(const FocusContext& context, std::string_view text) const override;
};

}  // namespace vantlecor::detector

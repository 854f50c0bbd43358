#include "detector/relationship_fact.h"

#include <array>
#include <string>

namespace vantlecor::detector {
namespace {

constexpr std::array<std::string_view, 8> kPatterns = {
    R"((?i)\b(?:works?|working|worked)\s+(?:at|for|on)\b)",
    R"((?i)\breports?\s+(?:to|into)\b)",
    R"((?i)\b(?:managed by|my (?:manager|boss)|line manager|reports? up to)\b)",
    R"((?i)\bcollaborat\w+\s+with\b)",
    R"((?i)\b(?:colleague|coworker|co-worker|teammate)s?\b)",
    R"((?i)\bon (?:the|our|my|his|her|their)\s+\w+\s+team\b)",
    R"((?i)\b(?:client|customer|vendor|supplier|contractor)\s+(?:of|for|to)\b)",
    R"((?i)\b(?:ceo|cto|cfo|coo|cmo|vp|svp|evp|director|head|founder|owner|principal)\s+(?:of|at|for)\b)",
};

}  // namespace

std::span<const std::string_view> relationship_fact_patterns() { return kPatterns; }

const base::Regex& relationship_fact_prefilter() {
  static const base::Regex combined("RelationshipFact combined prefilter", join_patterns(kPatterns));
  return combined;
}

std::optional<Suggestion> RelationshipFactDetector::evaluate_capture(const FocusContext&, std::string_view text) const {
  if (!relationship_fact_prefilter().search(text)) return std::nullopt;
  return capture_suggestion(kRelationshipFactId, "rf:", "Possible relationship fact on screen", "Dismiss", text);
}

}  // namespace vantlecor::detector

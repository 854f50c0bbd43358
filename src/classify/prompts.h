// The classifier's two instruction texts, by prompt id, and the built-in text of each, used
// when the prompt registry has nothing better.
#pragma once

#include <string_view>

namespace vantlecor::classify {

// For messages the user received.
inline constexpr std::string_view kClassifierSystemPromptId = "classifier-system";
extern const std::string_view kClassifierSystemPrompt;

// For messages the user sent: only the user's own promises.
inline constexpr std::string_view kOutboundCommitmentsPromptId = "classifier-outbound-commitments";
extern const std::string_view kOutboundCommitmentsPrompt;

}  // namespace vantlecor::classify

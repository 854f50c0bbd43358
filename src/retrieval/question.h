// The question as the planning model receives it: today's date and an optional context block
// in front of it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/time.h"

namespace vantlecor::retrieval {

// "<context>\nToday is 2025-03-04 (Tuesday).\n</context>\n<question>…</question>", with
// "\n" and the context after the date line when a non-empty context is given. The date and
// weekday are those of `now` in its own offset. Nothing is escaped or trimmed.
std::string wrap_question_with_context(std::string_view question, const std::optional<std::string>& context,
                                       const base::ZonedInstant& now);

}  // namespace vantlecor::retrieval

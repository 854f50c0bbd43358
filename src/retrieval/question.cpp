#include "retrieval/question.h"

#include <array>
#include <chrono>

#include "base/local_time.h"

namespace vantlecor::retrieval {

std::string wrap_question_with_context(std::string_view question, const std::optional<std::string>& context,
                                       const base::ZonedInstant& now) {
  const auto day = std::chrono::floor<std::chrono::days>(now.time + now.offset);
  const std::chrono::weekday weekday{day};
  std::string out = "<context>\nToday is " + base::format_date(day) + " (";
  out += base::english_weekday_name(weekday.c_encoding());
  out += ").";
  if (context && !context->empty()) {
    out += '\n';
    out += *context;
  }
  out += "\n</context>\n<question>";
  out += question;
  out += "</question>";
  return out;
}

}  // namespace vantlecor::retrieval

#include "retrieval/plan_validation.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <variant>

#include "base/log.h"
#include "retrieval/time_span.h"

namespace vantlecor::retrieval::plan {
namespace {

constexpr std::int64_t kValidateMaxRelativeDays = 730;
// A one-day window starting this many days back or further is a model's miscount of a named
// period (a "last year" written as -365..-364).
constexpr std::int64_t kValidateSuspectOneDayBack = -44;

bool validate_has_ascii_digit(std::string_view text) {
  return std::ranges::any_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// |n| > limit, without overflowing on the most negative value.
bool validate_beyond(std::int64_t n, std::int64_t limit) { return n > limit || n < -limit; }

}  // namespace

void drop_plan_time(std::string_view reason, std::optional<TimeSpec>& time) {
  log::info(kQueryPlannerTarget, "planner field dropped by validate()",
            {log::text("field", "time"), log::text("reason", std::string(reason)),
             log::text("spec", time ? log_form(*time) : std::string("None"))});
  time.reset();
}

void validate_time_spec(StructuredPlan& plan, std::string_view question, base::SystemTime now) {
  if (!plan.time) return;
  if (std::holds_alternative<TimeSpec::Explicit>(plan.time->value) && !validate_has_ascii_digit(question)) {
    drop_plan_time("explicit bounds for a digit-less question", plan.time);
    return;
  }
  if (const auto* relative = std::get_if<TimeSpec::RelativeDays>(&plan.time->value)) {
    const std::int64_t from = relative->from_days;
    const std::int64_t to = relative->to_days;
    if (from >= to || validate_beyond(from, kValidateMaxRelativeDays) ||
        validate_beyond(to, kValidateMaxRelativeDays)) {
      drop_plan_time("relative_days bounds reversed or beyond \u00b1730d", plan.time);
      return;
    }
    if (to - from == 1 && from < kValidateSuspectOneDayBack) {
      drop_plan_time(
          "suspect window: 1-day relative span anchored \u226545d back (the 'last year \u2192 -365..-364' incident "
          "class)",
          plan.time);
      return;
    }
  }
  if (plan.is_all_time()) return;
  if (!resolve_time_spec(*plan.time, now))
    drop_plan_time("spec does not resolve (unknown token or bad bounds)", plan.time);
}

}  // namespace vantlecor::retrieval::plan

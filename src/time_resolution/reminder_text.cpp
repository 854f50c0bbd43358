#include "time_resolution/reminder_text.h"

#include <fmt/format.h>

#include "base/local_time.h"

namespace vantlecor::time_resolution {

std::string reminder_fmt_when(std::int64_t unix_seconds) {
  const auto local = base::local_date_time(unix_seconds);
  if (!local) return "soon";
  return fmt::format("{} {} {}, {}", base::english_weekday_name(local->weekday).substr(0, 3),
                     base::english_month_abbrev(local->month), local->day,
                     base::format_clock_12h(local->hour, local->minute));
}

std::string reminder_list_sentence(std::span<const PendingReminder> reminders) {
  if (reminders.empty()) return "You don't have any reminders set right now.";
  std::string out = reminders.size() == 1 ? std::string("You have 1 reminder set:")
                                          : fmt::format("You have {} reminders set:", reminders.size());
  for (const PendingReminder& r : reminders) {
    out += "\n\u2022 ";
    out += r.body;
    out += " \u2014 ";
    out += reminder_fmt_when(r.next_run_at_unix);
  }
  return out;
}

}  // namespace vantlecor::time_resolution

// The words of reminders outside the parser: a fire time as a short local date and time, and the
// sentence that answers a request to list the pending reminders. Pure; safe from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vantlecor::time_resolution {

// One pending reminder: its text and its next firing in Unix seconds.
struct PendingReminder {
  std::string body;
  std::int64_t next_run_at_unix = 0;
  bool operator==(const PendingReminder&) const = default;
};

// The local date and time of `unix_seconds` as "Tue Mar 5, 3:07 PM" (English names whatever the
// locale), or "soon" when the instant has no local date we can write.
std::string reminder_fmt_when(std::int64_t unix_seconds);

// "You don't have any reminders set right now." for none; else "You have 1 reminder set:" (or
// "You have {n} reminders set:") and one line per reminder in the given order,
// "• {body} — {when}", with nothing after the last.
std::string reminder_list_sentence(std::span<const PendingReminder> reminders);

}  // namespace vantlecor::time_resolution

// One sentence ("remind me to call mom tomorrow at 5pm", "every weekday at 7:30am stand up",
// "in 20 minutes check the oven") read into a reminder without a language model: fixed
// case-insensitive patterns pick out recurrences, offsets, day words, weekdays and clock times,
// and calendar steps on the local clock turn them into an instant or a five-field cron text.
// Pure apart from the clock it is given; the patterns are compiled once, so any thread may call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/regex.h"

namespace vantlecor::time_resolution {

// A reminder as the parser (or the agent's create-reminder tool) describes it.
struct ReminderSpec {
  std::string body;                            // what to remind the user of
  std::string when_human;                      // the timing in words, for the caller's answer
  std::optional<std::string> cron_expression;  // five fields on the local clock, when it repeats
  std::int64_t next_run_at_unix = 0;           // the first (or only) firing, Unix seconds
  bool operator==(const ReminderSpec&) const = default;
};

// The thirteen fixed patterns, exactly as the reader of reminders and reminder requests uses
// them. `list_cue_re` and `reminder_noun_re` serve the recognition of a request to list them.
struct ReminderPatterns {
  base::Regex remind_re{"remind_re", R"((?i)^\s*remind\s+me\b)"};
  base::Regex connector_re{"connector_re", R"((?i)^\s*(?:to|that|about|:)\s+)"};
  base::Regex every_interval_re{"every_interval_re",
                                R"((?i)\bevery\s+(\d+)\s+(minutes?|mins?|hours?|hrs?|days?|weeks?)\b)"};
  base::Regex every_weekday_re{
      "every_weekday_re",
      R"((?i)\bevery\s+(monday|tuesday|wednesday|thursday|friday|saturday|sunday|mon|tue|tues|wed|thu|thur|thurs|fri|sat|sun)\b)"};
  base::Regex every_single_re{
      "every_single_re",
      R"((?i)\b(?:every\s+(minute|hour|day|week|weekday|weekends?|morning|afternoon|evening|night)|daily|hourly|weekly|nightly)\b)"};
  base::Regex in_re{"in_re", R"((?i)\bin\s+(\d+)\s+(minutes?|mins?|hours?|hrs?|days?|weeks?)\b)"};
  base::Regex at_re{"at_re", R"((?i)\b(?:at\s+)?(\d{1,2})(?::(\d{2}))?\s*(a\.?\s?m\.?|p\.?\s?m\.?)?\b)"};
  base::Regex tomorrow_re{"tomorrow_re", R"((?i)\btomorrow\b)"};
  base::Regex tonight_re{"tonight_re", R"((?i)\btonight\b)"};
  base::Regex today_re{"today_re", R"((?i)\btoday\b)"};
  base::Regex weekday_re{
      "weekday_re",
      R"((?i)\b(?:next\s+)?(monday|tuesday|wednesday|thursday|friday|saturday|sunday|mon|tue|tues|wed|thu|thur|thurs|fri|sat|sun)\b)"};
  base::Regex list_cue_re{
      "list_cue_re",
      R"((?i)\b(list|show|see|view|what|which|any|my|have|having|got|do|open|pending|upcoming|scheduled|due|active|outstanding)\b)"};
  base::Regex reminder_noun_re{"reminder_noun_re", R"((?i)\breminders?\b)"};
};

// Compiled on first use, shared read-only afterwards.
const ReminderPatterns& reminder_patterns();

// A clock time named in a sentence: hour 0-23, minute 0-59.
struct ClockTime {
  unsigned hour = 0;
  unsigned minute = 0;
  bool meridiem = false;  // written with "am" or "pm"
  bool operator==(const ClockTime&) const = default;
};

// The clock time a sentence names. The leftmost `at_re` match written with "at", a minute part
// or a meridiem decides; without one, the leftmost bare number of one or two digits that is not
// the count of an "every N" or "in N" phrase. "pm" adds 12 to an hour below 12, "am" makes 12
// midnight; a bare hour is on the 24-hour clock. Nothing when the match is past 23:59 or its
// digits are not ASCII ones.
std::optional<ClockTime> parse_at_time(std::string_view text);

// A weekday's name or short form ("mon", "tues", "thurs" ...), any case: Monday 0 to Sunday 6.
std::optional<unsigned> parse_weekday(std::string_view word);

// The message with its time phrases removed: the recurrences, offsets, day words and weekdays,
// and the clock time parse_at_time reads (other numbers stay); white space collapsed, blanks
// and , - . : ; trimmed at both ends, then a leading connector ("to", "that", "about", ":").
std::string extract_body(std::string_view text);

// The instant the local clock reads hour:minute (capped at 23 and 59) on `day`. A time the
// clocks pass twice takes its earlier instant; one they skip, the first instant after the gap.
// Nothing when the zone cannot be found or the day is out of range.
std::optional<base::SystemTime> local_datetime_at(std::chrono::sys_days day, unsigned hour, unsigned minute);

// The reminder `text` names; `text` is the sentence without its leading "remind me". Lenient,
// it always answers (an hour from now when no time is named); strict, it answers nothing then.
std::optional<ReminderSpec> build_spec(std::string_view text, bool lenient, const base::Clock& clock);

// A sentence that begins with "remind me" (any case, blanks before it), read leniently from
// what follows; nothing for any other sentence.
std::optional<ReminderSpec> parse_reminder_request(std::string_view sentence, const base::Clock& clock);

}  // namespace vantlecor::time_resolution

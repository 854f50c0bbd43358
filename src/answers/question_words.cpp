#include "answers/question_words.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <chrono>

#include "base/local_time.h"
#include "base/text.h"
#include "base/time.h"

namespace vantlecor::answers {

namespace {

using std::chrono::seconds;

constexpr seconds kDay{86'400};
constexpr seconds kWeek{604'800};

enum class Window { Yesterday, Today, LastWeek, ThisWeek, PastWeek, PastDay };

struct PhraseGroup {
  Window window;
  std::array<std::string_view, 5> phrases;  // empty entries unused
};

// Tried in this order; the first group with a phrase in the question decides.
constexpr PhraseGroup kGroups[] = {
    {Window::Yesterday, {"yesterday"}},
    {Window::Today, {"today", "this morning", "this afternoon", "this evening", "so far today"}},
    {Window::LastWeek, {"last week"}},
    {Window::ThisWeek, {"this week"}},
    {Window::PastWeek, {"past week", "past few days", "last few days", "recently", "lately"}},
    {Window::PastDay, {"last 24 hours", "past 24 hours", "past day"}},
};

std::optional<Window> first_window(const std::string& lowered) {
  for (const PhraseGroup& group : kGroups) {
    for (const std::string_view phrase : group.phrases) {
      if (!phrase.empty() && lowered.find(phrase) != std::string::npos) return group.window;
    }
  }
  return std::nullopt;
}

constexpr std::string_view kStopWords[] = {
    "Who",  "What", "When", "Where", "Why",  "How",       "The",       "A",    "An",       "Is",      "Are",
    "Was",  "Were", "Do",   "Does",  "Did",  "Will",      "Would",     "Can",  "Could",    "Should",  "Have",
    "Has",  "Had",  "I",    "You",   "He",   "She",       "It",        "We",   "They",     "My",      "Your",
    "His",  "Her",  "Their", "Our",  "Tell", "Show",      "Find",      "Give", "Me",       "Us",      "Summarize",
    "Summarise", "List", "Describe", "Explain", "Compare", "Outline", "Recap"};
static_assert(std::size(kStopWords) == 51);

bool starts_upper(std::string_view word) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(word.data());
  std::int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(s, i, static_cast<std::int32_t>(word.size()), c);
  return c >= 0 && u_isupper(c);
}

bool has_lower(std::string_view word) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(word.data());
  const auto length = static_cast<std::int32_t>(word.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    if (c >= 0 && u_islower(c)) return true;
  }
  return false;
}

std::string write_instant(base::SystemTime t) { return base::format_rfc3339(t, base::Fraction::Auto, base::Zone::Colon); }

}  // namespace

std::optional<TimeWindowArgs> resolve_relative_time_phrase(std::string_view question, const base::Clock& clock) {
  const std::string lowered = base::to_lower(question);
  const base::SystemTime now = clock.now();
  const auto today = base::local_date(now);
  if (!today) return std::nullopt;
  const auto midnights = base::local_instants(*today, seconds(0));
  if (!midnights || midnights->count != 1) return std::nullopt;
  const std::optional<Window> window = first_window(lowered);
  if (!window) return std::nullopt;

  const base::SystemTime midnight = midnights->earlier;
  const auto days_since_sunday = std::chrono::weekday(*today).c_encoding();
  const base::SystemTime week_start = midnight - days_since_sunday * kDay;
  base::SystemTime start = now;
  base::SystemTime end = now;
  switch (*window) {
    case Window::Yesterday: start = midnight - kDay, end = midnight - seconds(1); break;
    case Window::Today: start = midnight; break;
    case Window::LastWeek: start = week_start - kWeek, end = week_start; break;
    case Window::ThisWeek: start = week_start, end = week_start + kWeek; break;
    case Window::PastWeek: start = now - kWeek; break;
    case Window::PastDay: start = now - kDay; break;
  }
  const auto hours = std::chrono::duration_cast<std::chrono::hours>(end - start).count();
  return TimeWindowArgs{.min_timestamp = write_instant(start),
                        .max_timestamp = write_instant(end),
                        .window_hours = static_cast<std::uint32_t>(std::clamp<std::int64_t>(hours, 1, 168))};
}

std::vector<std::string> extract_capitalized_entities(std::string_view question) {
  std::vector<std::string> out;
  for (const std::string_view word : base::split_at_non_alphanumeric(question)) {
    if (word.size() < 2 || !starts_upper(word) || !has_lower(word)) continue;
    if (std::ranges::find(kStopWords, word) != std::end(kStopWords)) continue;
    if (std::ranges::find(out, word) != out.end()) continue;
    out.emplace_back(word);
  }
  return out;
}

}  // namespace vantlecor::answers

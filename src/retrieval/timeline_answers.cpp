#include "retrieval/timeline_answers.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/local_time.h"
#include "base/text.h"
#include "base/time.h"

namespace vantlecor::retrieval {
namespace {

constexpr std::array<std::string_view, 7> kShortWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr std::string_view kMomentHeader =
    "Deterministic answer from the activity timeline (treat as ground truth for the asked moment):\n";

// The local time of an RFC 3339 text; nothing when it does not parse or has no local reading.
std::optional<base::LocalDateTime> local_reading(std::string_view text) {
  const auto t = base::parse_rfc3339(text);
  if (!t) return std::nullopt;
  const auto seconds = std::chrono::floor<std::chrono::seconds>(*t).time_since_epoch().count();
  auto local = base::local_date_time(seconds);
  if (!local) return std::nullopt;
  return *local;
}

// "%-I:%M %p"
std::string clock_label(const base::LocalDateTime& t) {
  const unsigned hour = t.hour % 12 == 0 ? 12 : t.hour % 12;
  return fmt::format("{}:{:02} {}", hour, t.minute, t.hour < 12 ? "AM" : "PM");
}

// "%-I:%M %p on %a %b %-d"
std::string moment_label(const base::LocalDateTime& t) {
  return fmt::format("{} on {} {} {}", clock_label(t), kShortWeekdays[t.weekday % 7], kMonths[(t.month + 11) % 12], t.day);
}

bool has_text(const std::optional<std::string>& text) { return text && !text->empty(); }

std::string join_lines(std::string_view header, const std::vector<std::string>& lines) {
  std::string out(header);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

struct Run {
  std::string app;
  std::string title;
  std::string start;
  std::optional<std::string> domain;
};

}  // namespace

std::string display_app_name(std::string_view app_name) {
  while (app_name.ends_with(".exe")) app_name.remove_suffix(4);
  return std::string(app_name);
}

std::optional<std::string> activity_moment_answer(const storage::ActivityAtInstant& at) {
  const auto instant = local_reading(at.instant);
  if (!instant) return std::nullopt;
  const std::string label = moment_label(*instant);

  std::vector<std::string> lines;
  const auto holder = std::ranges::find_if(at.sessions, [&](const storage::FocusSessionRow& s) {
    return storage::span_contains_instant(s.gained_at, s.lost_at, at.instant);
  });
  if (holder != at.sessions.end()) {
    const std::string app = display_app_name(holder->app_name);
    lines.push_back(has_text(holder->domain)
                        ? fmt::format("At {} the user was in {} on {}.", label, app, *holder->domain)
                        : fmt::format("At {} the user was in {}.", label, app));
    const std::string_view title = base::trim_unicode(holder->window_title);
    if (!title.empty()) lines.push_back(fmt::format("Window: {}", title));
  }
  if (at.card) {
    lines.push_back(fmt::format("Activity at the time: {}", at.card->title));
    const std::string_view summary = base::trim_unicode(at.card->summary);
    if (!summary.empty()) lines.emplace_back(summary);
  } else if (at.segment && !base::trim_unicode(at.segment->summary).empty()) {
    lines.push_back(fmt::format("Activity at the time: {}", at.segment->summary));
  }
  if (lines.empty() && !at.sessions.empty()) {
    std::vector<std::string> names;
    for (const auto& s : at.sessions) names.push_back(display_app_name(s.app_name));
    std::ranges::sort(names);
    const auto repeats = std::ranges::unique(names);
    names.erase(repeats.begin(), repeats.end());
    lines.push_back(fmt::format("Around {} the apps in focus were: {}.", label, fmt::join(names, ", ")));
  }
  if (lines.empty()) return std::nullopt;
  return join_lines(kMomentHeader, lines);
}

std::optional<std::string> activity_range_answer(std::span<const storage::FocusSessionRow> sessions,
                                                 std::string_view start, std::string_view end) {
  if (sessions.empty()) return std::nullopt;
  const auto from = local_reading(start);
  const auto until = local_reading(end);
  if (!from || !until) return std::nullopt;

  std::vector<Run> runs;
  for (const auto& s : sessions) {
    std::string app = display_app_name(s.app_name);
    if (!runs.empty() && runs.back().app == app) continue;
    runs.push_back({std::move(app), std::string(base::trim_unicode(s.window_title)), s.gained_at,
                    has_text(s.domain) ? s.domain : std::nullopt});
  }

  std::vector<std::string> lines;
  for (std::size_t i = 0; i < std::min(runs.size(), kRangeAnswerMaxRuns); ++i) {
    const Run& run = runs[i];
    const auto started = local_reading(run.start);
    const std::string time = started ? clock_label(*started) : std::string();
    const std::string label = run.domain ? fmt::format("{} on {}", run.app, *run.domain) : run.app;
    lines.push_back(run.title.empty() ? fmt::format("{} \u00b7 {}", time, label)
                                      : fmt::format("{} \u00b7 {} \u2014 {}", time, label, run.title));
  }
  if (runs.size() > kRangeAnswerMaxRuns)
    lines.push_back(fmt::format("(+{} more app switches)", runs.size() - kRangeAnswerMaxRuns));
  const std::string header = fmt::format(
      "Deterministic answer from the activity timeline (treat as ground truth for the asked {}\u2013{} range) "
      "\u2014 every app/window that held focus in the span, in order. Do NOT claim a single capture is the whole "
      "range:\n",
      clock_label(*from), clock_label(*until));
  return join_lines(header, lines);
}

}  // namespace vantlecor::retrieval

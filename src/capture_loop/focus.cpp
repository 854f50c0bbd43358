#include "capture_loop/focus.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "capture_loop/circuit_breaker.h"
#include "storage/content_items.h"

namespace vantlecor::capture_loop {
namespace {

// Players and viewers watched without input: a longer idle threshold.
constexpr std::array<std::string_view, 8> kMediaStems = {"vlc",      "mpv",      "mpc-hc",     "mpc-hc64",
                                                         "mpc-be64", "video.ui", "sumatrapdf", "potplayermini64"};

std::uint64_t elapsed_ms(base::SteadyTime from, base::SteadyTime to) {
  if (to < from) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

bool opens_no_session(std::string_view app_name) {
  const std::string stem = exe_stem(app_name);
  return stem == "mstsc" || stem == "lockapp";
}

}  // namespace

std::string exe_stem(std::string_view app_name) {
  std::string_view s = base::trim_unicode(app_name);
  if (s.size() >= 4 && (s.ends_with(".exe") || s.ends_with(".EXE"))) s.remove_suffix(4);
  return base::ascii_lower(s);
}

std::uint64_t FocusTracker::idle_threshold_ms() const {
  if (!session_) return kBaseIdleThresholdMs;
  const std::string stem = exe_stem(session_->app_name);
  const bool media = std::find(kMediaStems.begin(), kMediaStems.end(), stem) != kMediaStems.end();
  return media ? 3 * kBaseIdleThresholdMs : kBaseIdleThresholdMs;
}

std::optional<ClosedFocusSession> FocusTracker::note_foreground(std::string_view app_name,
                                                                std::string_view window_title, Now now,
                                                                std::uint64_t idle_ms) {
  if (session_ && session_->app_name == app_name) {
    if (!session_->title_withheld) session_->window_title = std::string(window_title);
    return std::nullopt;
  }
  std::optional<ClosedFocusSession> closed = close(now, idle_ms);
  if (!opens_no_session(app_name)) open(app_name, window_title, now);
  return closed;
}

void FocusTracker::withhold_title(std::string_view app_name) {
  if (!session_ || session_->app_name != app_name) return;
  session_->window_title.clear();
  session_->title_withheld = true;
}

void FocusTracker::release_title(std::string_view app_name, std::string_view window_title) {
  if (!session_ || session_->app_name != app_name || !session_->title_withheld) return;
  session_->window_title = std::string(window_title);
  session_->title_withheld = false;
}

void FocusTracker::open(std::string_view app_name, std::string_view window_title, Now now) {
  session_ = OpenSession{
      std::string(app_name), std::string(window_title), std::nullopt, now.steady, 0, 0, now.utc, false, false};
}

std::optional<BreakReminder> FocusTracker::heartbeat(base::SteadyTime now, std::uint64_t idle_ms) {
  const std::uint64_t threshold = idle_threshold_ms();
  if (!session_) return std::nullopt;
  OpenSession& s = *session_;
  const std::uint64_t elapsed = elapsed_ms(s.last_heartbeat, now);
  if (idle_ms < threshold) {
    s.active_ms += elapsed;
    s.continuous_active_ms += elapsed;
  } else if (!s.was_idle) {
    // The first idle heartbeat takes back the idle stretch earlier heartbeats counted.
    const std::uint64_t back = std::min(s.active_ms, threshold);
    s.active_ms -= back;
    s.continuous_active_ms -= std::min(s.continuous_active_ms, back);
  }
  s.was_idle = idle_ms >= threshold;
  s.last_heartbeat = now;

  if (s.continuous_active_ms < kBreakReminderAfterMs) return std::nullopt;
  if (last_break_reminder_) {
    // A last reminder in the future counts as too recent.
    if (*last_break_reminder_ > now || now - *last_break_reminder_ < kBreakReminderSpacing) return std::nullopt;
  }
  last_break_reminder_ = now;
  return BreakReminder{s.app_name, s.continuous_active_ms / 1000, break_reminder(s.app_name, s.continuous_active_ms)};
}

std::optional<ClosedFocusSession> FocusTracker::note_domain(std::string_view app_name, std::string_view domain, Now now,
                                                            std::uint64_t idle_ms) {
  if (domain.empty() || !session_ || session_->app_name != app_name) return std::nullopt;
  if (!session_->domain || session_->active_ms < kDomainSplitMinActiveMs) {
    session_->domain = std::string(domain);
    return std::nullopt;
  }
  if (*session_->domain == domain) return std::nullopt;
  const std::string name = session_->app_name;
  const std::string title = session_->window_title;
  const std::uint64_t continuous = session_->continuous_active_ms;
  const bool withheld = session_->title_withheld;
  std::optional<ClosedFocusSession> closed = close(now, idle_ms);
  open(name, title, now);
  session_->domain = std::string(domain);
  session_->continuous_active_ms = continuous;
  session_->title_withheld = withheld;
  return closed;
}

std::optional<ClosedFocusSession> FocusTracker::close(Now now, std::uint64_t idle_ms) {
  const std::uint64_t threshold = idle_threshold_ms();
  if (!session_) return std::nullopt;
  OpenSession s = std::move(*session_);
  session_.reset();
  std::uint64_t total = s.active_ms;
  if (idle_ms < threshold) total += elapsed_ms(s.last_heartbeat, now.steady);
  if (total < kMinStoredActiveMs) return std::nullopt;
  return ClosedFocusSession{
      std::move(s.app_name), std::move(s.window_title), std::move(s.domain), total / 1000, s.gained_at, now.utc};
}

inbound::Suggestion break_reminder(std::string_view app_name, std::uint64_t continuous_ms) {
  const std::uint64_t secs = continuous_ms / 1000;
  const std::uint64_t hours = secs / 3600;
  const std::uint64_t minutes = (secs % 3600) / 60;
  const std::string duration = hours == 0 ? fmt::format("{}m", minutes) : fmt::format("{}h {}m", hours, minutes);
  std::string_view label = app_name;
  while (label.ends_with(".exe")) label.remove_suffix(4);
  inbound::Suggestion s;
  s.detector_id = "wellness";
  s.instance_key = fmt::format("wellness:{}", app_name);
  s.title = "Time for a Break?";
  s.subtitle = fmt::format("You've been in {} for {} straight.", label, duration);
  s.primary_action = inbound::action::Dismiss{};
  s.primary_label = "Thanks!";
  s.ttl_seconds = 30;
  return s;
}

storage::FocusSessionRow focus_session_row(const ClosedFocusSession& session) {
  storage::FocusSessionRow row;
  row.app_name = session.app_name;
  row.window_title = session.window_title;
  row.gained_at = storage::content_timestamp_text(session.gained_at);
  row.lost_at = storage::content_timestamp_text(session.lost_at);
  row.active_seconds = static_cast<std::int64_t>(session.active_seconds);
  row.domain = session.domain;
  return row;
}

void persist_focus_session(std::shared_ptr<storage::Storage> storage, const ClosedFocusSession& session,
                           const base::SpawnBlocking& spawn_blocking) {
  if (!storage) return;
  (void)spawn_blocking([storage = std::move(storage), row = focus_session_row(session)] {
    if (auto inserted = storage::insert_focus_session(*storage, row); !inserted) {
      log::warn(kLoopTarget, "failed to persist focus session",
                {log::text("error", inserted.error().chain()), log::text("app", row.app_name),
                 log::display("secs", row.active_seconds)});
      return;
    }
    log::debug(kLoopTarget, "focus session persisted",
               {log::text("app", row.app_name), log::display("secs", row.active_seconds)});
  });
}

}  // namespace vantlecor::capture_loop

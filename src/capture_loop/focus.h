// Application focus sessions: one stretch with one application in front, its latest title,
// the web domain when one is known, and its active time (stretches without input left out).
// The tracker also counts uninterrupted work for the break reminder. Owned by the capture
// loop's thread, so it takes no lock; the caller passes every reading of time and idleness.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/pool_wait.h"
#include "base/result.h"
#include "inbound/suggestion.h"
#include "storage/activity_records.h"

namespace vantlecor::capture_loop {

inline constexpr std::uint64_t kBaseIdleThresholdMs = 300'000;
inline constexpr std::uint64_t kMinStoredActiveMs = 10'000;
inline constexpr std::uint64_t kDomainSplitMinActiveMs = 15'000;
inline constexpr std::uint64_t kBreakReminderAfterMs = 10'800'000;
inline constexpr std::chrono::seconds kBreakReminderSpacing{1800};
inline constexpr std::string_view kDetectorRunnerTarget = "vantlecor_desktop_lib::detector::runner";

// A point in time read twice: for stored stamps and for elapsed time.
struct Now {
  base::SystemTime utc;
  base::SteadyTime steady;
};

struct ClosedFocusSession {
  std::string app_name;
  std::string window_title;
  std::optional<std::string> domain;
  std::uint64_t active_seconds = 0;
  base::SystemTime gained_at;
  base::SystemTime lost_at;
  bool operator==(const ClosedFocusSession&) const = default;
};

// Three hours of uninterrupted work in one application.
struct BreakReminder {
  std::string app_name;
  std::uint64_t active_secs = 0;
  inbound::Suggestion suggestion;
};

// Trimmed, one final ".exe" or ".EXE" dropped, ASCII letters lower-cased.
std::string exe_stem(std::string_view app_name);

class FocusTracker {
 public:
  std::uint64_t idle_threshold_ms() const;
  // A foreground change. The same application only takes the new title; another one closes
  // the open session (returned when it is worth storing) and opens its own, unless it is the
  // lock screen or a remote desktop.
  std::optional<ClosedFocusSession> note_foreground(std::string_view app_name, std::string_view window_title, Now now,
                                                    std::uint64_t idle_ms);
  // The 15-second heartbeat: accounts active time; returns the break reminder when it is due.
  std::optional<BreakReminder> heartbeat(base::SteadyTime now, std::uint64_t idle_ms);
  // A capture reported the domain of `app_name`'s page; a new domain after 15 s of activity
  // splits the session.
  std::optional<ClosedFocusSession> note_domain(std::string_view app_name, std::string_view domain, Now now,
                                                std::uint64_t idle_ms);
  // The capture skipped `app_name`'s window as a private window or an excluded site: the open
  // session of that application keeps no title, and takes none from later foreground changes
  // until a capture of the application is kept again (release_title).
  void withhold_title(std::string_view app_name);
  // A kept capture of `app_name` with its (redacted) title: a withheld title is taken again.
  void release_title(std::string_view app_name, std::string_view window_title);
  void open(std::string_view app_name, std::string_view window_title, Now now);
  std::optional<ClosedFocusSession> close(Now now, std::uint64_t idle_ms);

  struct OpenSession {
    std::string app_name;
    std::string window_title;
    std::optional<std::string> domain;
    base::SteadyTime last_heartbeat;
    std::uint64_t active_ms = 0;
    std::uint64_t continuous_active_ms = 0;
    base::SystemTime gained_at;
    bool was_idle = false;
    bool title_withheld = false;  // see withhold_title
  };
  const std::optional<OpenSession>& session() const { return session_; }

 private:
  std::optional<OpenSession> session_;
  std::optional<base::SteadyTime> last_break_reminder_;
};

// The reminder raised after three hours in `app_name` (`continuous_ms` of uninterrupted work).
inbound::Suggestion break_reminder(std::string_view app_name, std::uint64_t continuous_ms);

// The row a closed session is stored as; times in the stored UTC text form ("+00:00").
storage::FocusSessionRow focus_session_row(const ClosedFocusSession& session);

// Hands the insert of one closed session to the pool and returns; without storage (no vault
// mounted) the session is dropped silently. A failed insert is logged at warn level.
void persist_focus_session(std::shared_ptr<storage::Storage> storage, const ClosedFocusSession& session,
                           const base::SpawnBlocking& spawn_blocking);

}  // namespace vantlecor::capture_loop

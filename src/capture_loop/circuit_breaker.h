// The capture loop's per-application memory: change detection (a hash per window title of the
// last kept text with clock times masked), the circuit breaker that reads slow or hanging
// applications at skeleton depth only, or no more, and the per-application cool-down. Owned
// by the loop's thread and touched by nothing else, so it takes no lock.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/clock.h"
#include "capture/types.h"
#include "storage/content_items.h"

namespace vantlecor::capture_loop {

inline constexpr std::string_view kLoopTarget = "vantlecor_desktop_lib::capture_loop";

inline constexpr std::uint64_t kSlowLatencyMs = 1500;  // above: counts toward a trip; at or above: logged
inline constexpr std::size_t kLatencyWindow = 3;
inline constexpr std::size_t kTripCount = 2;
inline constexpr std::chrono::seconds kSuppression{600};
inline constexpr std::chrono::seconds kPermanentAnswer{31'536'000};
inline constexpr std::size_t kWindowMapLimit = 65;
inline constexpr std::chrono::seconds kAppCooldown{15};
inline constexpr std::chrono::seconds kAttemptMemory{30};
inline constexpr std::chrono::seconds kDedupMemory{600};

using TextHash = std::array<std::uint8_t, 32>;

// SHA-256 of the text with every clock time replaced by "<t>".
TextHash text_hash_masking_clock_times(std::string_view text);

// True when the item's metadata holds a "redaction_counts" object whose every value is the
// integer 0 (an empty object included).
bool redaction_clean(const storage::ContentItem& item);

struct DedupRecord {
  base::SteadyTime recorded_at;
  TextHash text_hash{};
  bool with_screenshot = false;
};

class CaptureGuard {
 public:
  // True when the item repeats the last kept text of its title (a screenshot the record lacks
  // makes it new once); a new item is recorded. Items without a title are always new.
  bool dedup(const storage::ContentItem& item, bool want_screenshot, base::SteadyTime now);
  // Forgets records 600 s old or older.
  void dedup_expire(base::SteadyTime now);
  void prune_suppressions(base::SteadyTime now);
  bool skeleton_hopeless(std::string_view app) const;
  // How long full reads of `app` stay suppressed; 365 days for a frozen application.
  std::optional<base::Nanos> circuit_breaker_remaining(std::string_view app, base::SteadyTime now) const;
  std::optional<base::Nanos> cooldown_remaining(std::string_view app, base::SteadyTime now) const;
  void note_attempt(std::string_view app, base::SteadyTime now);
  // Feeds one capture's outcome to the breaker and logs its state changes.
  void record_outcome(std::string_view app, capture::CaptureDepth depth, bool timed_out, std::uint64_t latency_ms,
                      bool has_chromium_child, base::SteadyTime now);

  // Sizes of the maps, for the benchmark and the tests.
  std::size_t dedup_size() const { return dedup_.size(); }
  std::size_t latency_windows_size() const { return latency_windows_.size(); }
  std::size_t attempts_size() const { return last_attempt_.size(); }
  bool frozen(std::string_view app) const { return frozen_.contains(std::string(app)); }

 private:
  bool suppressed_at(const std::string& app, base::SteadyTime now) const;
  void evict_one_window_if_full();

  std::unordered_map<std::string, DedupRecord> dedup_;  // by window title
  // (recorded_at, title) of every record written, oldest first: expiry walks only the expired
  // front; an entry whose record was rewritten since is skipped.
  std::deque<std::pair<base::SteadyTime, std::string>> dedup_order_;
  std::unordered_map<std::string, std::deque<std::uint64_t>> latency_windows_;
  std::unordered_map<std::string, base::SteadyTime> suppressions_;
  std::unordered_map<std::string, std::uint32_t> timeout_counts_;
  std::unordered_set<std::string> frozen_;
  std::unordered_map<std::string, std::uint32_t> skeleton_timeout_counts_;
  std::unordered_set<std::string> skeleton_hopeless_;
  std::unordered_map<std::string, base::SteadyTime> last_attempt_;
  std::deque<std::pair<base::SteadyTime, std::string>> attempt_order_;  // as dedup_order_
};

}  // namespace vantlecor::capture_loop

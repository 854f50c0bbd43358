// The query planner: the last question of a conversation becomes a plan (what answer shape,
// which sources, which person and direction, a few English search phrasings, a time span),
// the queries to search with, the window on the user's clock and the single moment the
// question names. The cloud model plans first (8 s), then the on-device model under the
// planner grammar (12 s once the backend is in hand, unless this machine decodes too slowly),
// else the question is searched as written. The program's own time-phrase detector always wins
// over a model's dates. Blocking: call it from a worker thread. Logs to
// "vantlecor_desktop_lib::retrieval::query_expander".
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "inference/cloud.h"
#include "inference/mod.h"
#include "retrieval/plan.h"
#include "retrieval/time_phrase.h"
#include "retrieval/time_span.h"

namespace vantlecor::base {
class ThreadPool;
}
namespace vantlecor::inference {
class LazyBackend;
class PromptRegistry;
struct DevicePerfState;
}  // namespace vantlecor::inference
namespace vantlecor::storage {
struct Storage;
}

namespace vantlecor::retrieval {

// Which fallback produced the plan: none (the first planner tried, or none ran), device (the
// cloud failed and the local model planned), keywords (the cloud failed and no local plan came).
enum class PlannerFallback { None, Device, Keywords };
std::string_view planner_fallback_name(PlannerFallback fallback);

struct PlannedQuery {
  std::vector<std::string> queries;  // the first is the conversation query
  std::string question;              // the last user message, untrimmed
  std::string cloud_base_url;        // as configured; empty when the cloud was not permitted
  std::optional<std::string> moment;       // one instant the question points at (RFC 3339)
  std::optional<std::string> current_app;  // of the newest screen capture of the last 5 minutes
  plan::StructuredPlan plan;
  std::optional<plan::ResolvedSpan> window;
  std::optional<plan::ResolvedSpan> day_window;  // the whole day behind a narrowed window
  bool recap = false;
  PlannerFallback fallback = PlannerFallback::None;
  bool operator==(const PlannedQuery&) const = default;
};

inline constexpr std::chrono::seconds kCloudPlannerBudget{8};
inline constexpr std::chrono::seconds kLocalPlannerBudget{12};
inline constexpr std::uint32_t kCloudPlannerTokens = 400;
inline constexpr std::uint32_t kStrictSchemaMinTokens = 1280;
inline constexpr std::uint32_t kLocalPlannerTokens = 400;
// Messages, characters each and bytes in all of the history a planner sees.
inline constexpr std::size_t kExcerptMessages = 6;
inline constexpr std::size_t kExcerptMessageChars = 200;
inline constexpr std::size_t kExcerptBytes = 800;

// What the planner reaches beyond its arguments; each has the program's own by default.
struct PlannerServices {
  base::Clock* clock = nullptr;  // now, the deadlines and the detector; default: the real clock
  // The stored cloud session token; empty (or no getter) when signed out.
  std::function<std::string()> session_token;
  inference::PromptRegistry* prompts = nullptr;  // default: the process's registry
  inference::CloudCallOptions cloud;             // its time limit is held to the cloud budget
  inference::DevicePerfState* perf = nullptr;    // default: the process's measured speeds
  base::ThreadPool* pool = nullptr;              // for the current-application query
};

// The cloud address setting, copied under the settings lock.
using CloudAddressReader = std::function<std::string()>;

// Nothing when the history holds no user message. Never fails: every planner failure ends in a
// fallback. `read_cloud_address` is called only when `cloud_permitted`; without a local backend
// the local planner is not tried.
std::optional<PlannedQuery> plan_query(std::span<const inference::ChatMessage> history,
                                       const CloudAddressReader& read_cloud_address, bool cloud_permitted,
                                       storage::Storage& storage, inference::LazyBackend* local_backend,
                                       const PlannerServices& services = {});

// The pieces of plan_query that need no model, for its callers' tests and the benchmark.

// The last six messages as "role: content" lines, each trimmed and cut to 200 characters,
// empty ones skipped, while the whole stays within 800 bytes.
std::string history_excerpt(std::span<const inference::ChatMessage> history);

// True when 120 tokens at the measured rate (tokens per second, 0 unmeasured) would take longer
// than 80 % of the local budget.
bool local_planner_too_slow(double tokens_per_second);

// Steps 13 to 15 of planning: the window (the detector's span, else the plan's time, narrowed to
// its part of the day), the recap flag and its default of today, and the moment.
struct PlanTiming {
  std::optional<plan::ResolvedSpan> window;
  std::optional<plan::ResolvedSpan> day_window;
  bool recap = false;
  std::optional<std::string> moment;
  bool operator==(const PlanTiming&) const = default;
};
PlanTiming plan_timing(std::string_view question, const plan::StructuredPlan& plan,
                       const std::optional<plan::DetectedSpan>& detected, base::SystemTime now);

// "3pm", "3 pm", "at 15:30", "noon": the first clock time the lower-cased question names, as
// hour and minute on the 24-hour clock.
struct ClockReading {
  unsigned hour = 0;
  unsigned minute = 0;
  bool operator==(const ClockReading&) const = default;
};
std::optional<ClockReading> clock_in_words(std::string_view lowered_question);

}  // namespace vantlecor::retrieval

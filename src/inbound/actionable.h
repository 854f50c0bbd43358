// The actionable-item extraction of one capture's new text, run as a task of its own: the cloud
// route (cloud AI on, a mounted vault, a stored session) or else the local model, never both;
// the answer checked and dated; an accepted to-do raised as a reminder suggestion. Log lines to
// "inference::extract"; nothing reaches the user but the suggestion and the quota events.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/poison_lock.h"
#include "base/result.h"
#include "base/thread_pool.h"
#include "inbound/pipeline.h"
#include "inbound/suggestion.h"
#include "inference/actionable_item.h"
#include "inference/cloud.h"
#include "inference/mod.h"

namespace vantlecor::inbound {

inline constexpr const char* kExtractTarget = "inference::extract";
inline constexpr const char* kPipelineTarget = "vantlecor_desktop_lib::inbound::pipeline";
inline constexpr std::string_view kScreenExtractionFeature = "ScreenExtraction";
inline constexpr std::chrono::seconds kLocalExtractDeadline{3};
inline constexpr std::chrono::seconds kCloudExtractDeadline{20};

// The detector runner's pending-suggestion slot, which the toast window reads when it loads.
// Writers replace the whole slot under its lock.
struct PendingSuggestionSlot {
  base::Poisonable<std::optional<Suggestion>> slot;
};

// The desktop shell as far as a suggestion needs it: the "suggestion:show" event to every
// window, then the suggestion toast window shown.
class SuggestionSurface {
 public:
  virtual ~SuggestionSurface() = default;
  virtual base::Status emit_suggestion(const Suggestion& suggestion) = 0;
  virtual base::Status show_toast_window() = 0;
};

// "/schedules/new?type=remind&name=…&instructions=…[&when=<unix seconds>]", each text
// percent-encoded byte by byte except A-Z a-z 0-9 - . _ ~.
std::string reminder_link(std::string_view name, std::string_view instructions,
                          const std::optional<base::SystemTime>& when);
// "ai:" and SipHash-1-3 (zero key) of the untrimmed quote followed by the byte 0xFF, in hex.
std::string actionable_instance_key(std::string_view source_quote);

// An accepted commitment as a reminder suggestion: put in the pending slot (dropped when its
// lock is poisoned), emitted, then the toast window shown. No surface, or a calendar event:
// nothing. Never fails; an emit or window failure is one warn line.
void show_extraction_suggestion(const inference::ResolvedExtraction& item, SuggestionSurface* surface,
                                PendingSuggestionSlot* pending);

// What the task reads. Set once, read-only after; shared by every task.
struct ActionableEnv {
  base::Clock* clock = &base::real_clock();
  // The mounted vault's cloud base address and stored session token when cloud AI is on in its
  // settings and a token is stored; none otherwise (no vault, off, signed out).
  std::function<std::optional<std::pair<std::string, std::string>>()> cloud_route;
  // The process-wide cloud AI switch; empty: the program's flag.
  std::function<bool()> cloud_ai_enabled;
  inference::CloudCallOptions cloud_options{.timeout = kCloudExtractDeadline};
  // Held by value: a route abandoned at its deadline may still mark the quota when it ends, after
  // the pipeline that made this record is gone.
  QuotaMarks quota;
  // The local backend, started on demand: null when the slot stays empty, an error when it
  // cannot start. Empty: no local backend.
  std::function<base::Result<std::shared_ptr<inference::InferenceBackend>>()> local_backend;
  std::shared_ptr<SuggestionSurface> surface;
  std::shared_ptr<PendingSuggestionSlot> pending;
  // Where a route runs while the task waits for it under its deadline; null: the blocking pool.
  base::ThreadPool* pool = nullptr;
};

// The cloud route: the redacted, cut snippet posted to the screen-extract endpoint; 429 marks
// the quota and any 2xx clears it; the answer read, checked against the snippet as given, and
// dated. Nothing on any failure (each logged). Blocking.
std::optional<inference::ResolvedExtraction> extract_actionable_item_cloud(
    const ActionableEnv& env, std::string_view base_url, std::string_view token, std::string_view snippet,
    std::string_view app_name, base::SystemTime now);

// The local route: the prompt with the whole snippet, 600 tokens at temperature 0.2 under the
// grammar, the answer read as it is (a fence is a parse error), checked and dated. Nothing on
// any failure (each logged). Blocking; `stop` abandons the completion.
std::optional<inference::ResolvedExtraction> extract_actionable_item(inference::InferenceBackend& backend,
                                                                     std::string_view snippet,
                                                                     std::string_view app_name,
                                                                     std::string_view time_zone, base::SystemTime now,
                                                                     std::stop_token stop = {});

// The task body: route selection, the route under its deadline, the outcome line, and the
// suggestion for an accepted item. Never fails. Blocking; run on the pool.
void run_actionable_extraction(std::shared_ptr<const ActionableEnv> env, ActionableInput input);

}  // namespace vantlecor::inbound

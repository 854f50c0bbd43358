// The inbound pipeline's shared state, one object for the life of the program: set-up
// registers it, the capture loop feeds it every kept capture, and the screen-as-channel report
// reads its counters.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/clock.h"
#include "base/poison_lock.h"
#include "base/pool_wait.h"
#include "inbound/chat_turns.h"
#include "inbound/dedup.h"
#include "inbound/text_delta.h"

namespace vantlecor::storage {
struct ContentItem;
struct Storage;
}  // namespace vantlecor::storage

namespace vantlecor::inbound {

// Counts per name (category or detector id); an entry starts at 0 on first use.
using NamedCounts = std::unordered_map<std::string, std::uint64_t>;

// Counters since the program started, never reset, held only in memory. The seven totals are
// atomic; each map has its own lock, taken only to bump or copy it (a poisoned one is used
// all the same).
struct ScreenChannelStats {
  std::atomic<std::uint64_t> captures_seen{0};
  std::atomic<std::uint64_t> captures_skipped_locked_off{0};
  std::atomic<std::uint64_t> captures_skipped_no_title{0};
  std::atomic<std::uint64_t> deltas_computed{0};
  std::atomic<std::uint64_t> deltas_full_replacement{0};
  std::atomic<std::uint64_t> deltas_with_appended_text{0};
  std::atomic<std::uint64_t> deltas_empty{0};
  base::Poisonable<NamedCounts> by_category;
  base::Poisonable<NamedCounts> detector_matches;
  base::Poisonable<NamedCounts> detector_dedup_drops;
};

// Adds one to `name` in `counts`.
void bump(base::Poisonable<NamedCounts>& counts, const std::string& name);
// A copy of the map, taken under its lock.
NamedCounts copy_counts(base::Poisonable<NamedCounts>& counts);

// How the pipeline's cloud extraction reports its quota ("ScreenExtraction"): a refusal for quota
// marks it exhausted, an accepted answer clears it. Set-up gives the program's quota record's two
// operations; an empty one reports nothing. Set before the pipeline is shared, read-only after.
struct QuotaMarks {
  std::function<void(std::string_view metric)> reached;
  std::function<void(std::string_view metric)> cleared;
};

// One capture as the pipeline reads it, borrowed from the caller's item for one call.
struct CaptureForIngest {
  std::string_view source_id;
  std::string_view text;  // the window's whole text, already redacted
  std::optional<std::string_view> app_name;
  std::optional<std::string_view> window_title;
  base::SystemTime capture_time{};
  bool ingestion_exempt = false;  // stored, never analysed
};
CaptureForIngest capture_for_ingest(const storage::ContentItem& item);

// What detectors evaluate for one analysed capture.
struct DetectorContext {
  std::string app_name;
  std::string window_title;
  std::optional<std::string> page_address;
  bool other_flag = false;
  bool speech_model_installed = false;
};

struct DetectorHit {
  std::string detector_id;
  std::string instance_key;
  std::string title;
};

// The detector registry's prefilter: hits of the enabled, unsnoozed detectors whose pattern
// matches `text`, in order. Takes the registry's own lock.
class DetectorPrefilter {
 public:
  virtual ~DetectorPrefilter() = default;
  virtual std::vector<DetectorHit> prefilter_match(const DetectorContext& context, std::string_view text) = 0;
};

// The contacts observer: the cheap scan (addresses, numbers, profiles in the text, the window's
// contact) runs inline; observe() runs on a task of its own.
class ContactsObserver {
 public:
  virtual ~ContactsObserver() = default;
  virtual bool scan_finds_anyone(std::string_view new_text, std::string_view app_name,
                                 std::string_view window_title) = 0;
  virtual void observe(const DetectorContext& context, const std::string& new_text) = 0;
};

// The inputs of the follow-up tasks, owned copies.
struct ActionableInput {
  std::string snippet;
  std::string app_name;
  base::SystemTime now{};
};
struct ScreenAuditInput {
  base::SystemTime started{};
  std::string app_name;
  std::string window_title;
  std::string category;
  std::string snippet;
  std::vector<std::string> evaluated;
  std::vector<std::string> fired;
};

// The handles the pipeline starts its work with. Each absent one switches off only the steps
// that need it. Set before the pipeline is shared, read-only after.
struct InboundHandles {
  base::Clock* clock = &base::real_clock();
  // Runs a follow-up task on the pool and returns at once; empty: the task runs inline.
  base::SpawnBlocking spawn;
  bool vault = false;  // the vault registry is there (contacts and audit rows need it)
  std::function<std::shared_ptr<storage::Storage>()> vault_storage;  // none while no vault is mounted
  std::shared_ptr<DetectorPrefilter> detectors;
  std::shared_ptr<ContactsObserver> contacts;
  std::function<bool()> speech_model_installed;
  std::function<void(ActionableInput)> actionable_extraction;
  std::function<void(ChatTurnInput)> chat_turns;  // the chat-turn run, with the capture's source id
  std::function<void(std::string snippet, std::string app_name, std::string source_id)> relationship_facts;
};

struct InboundPipeline {
  ScreenChannelStats stats;
  QuotaMarks quota;
  InboundHandles handles;
  base::Poisonable<TextDeltaHistory> history;  // held for the whole analysis of one capture
  DetectorDedup dedup;
};

// One capture, on the capture loop's thread: categorise, gate, delta, detectors, de-duplicate,
// and start the follow-up tasks without waiting for any. Never fails.
void inbound_ingest_capture(InboundPipeline& pipeline, const CaptureForIngest& capture);

// The audit row of one capture whose new text a detector matched; nothing without a mounted
// vault. Failures are logged at warn. Blocking.
void record_screen_audit(const std::function<std::shared_ptr<storage::Storage>()>& vault_storage,
                         const ScreenAuditInput& input, const base::Clock& clock);

}  // namespace vantlecor::inbound

// One search phrasing answered with every candidate the vault and the cloud feed hold for it,
// before any rerank. The request's span and kinds of source decide which of the fifteen
// retrievers run (a later phrasing of the same question runs only the vault search and the
// meetings); they run side by side, then their lists are fused: raw window activity already
// covered by activity segments goes, a part-of-day span that found nothing is widened to its
// whole day, AI chat captures leave the vault searches, equal items merge with their scores
// added, the best 200 stay, and a span ahead keeps only what can lie ahead.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/thread_pool.h"
#include "embedding/lazy.h"
#include "retrieval/candidate.h"
#include "retrieval/cloud.h"
#include "retrieval/rerank.h"
#include "retrieval/runner.h"
#include "retrieval/steps.h"
#include "retrieval/vault_reads.h"
#include "storage/database.h"
#include "storage/schema.h"
#include "storage/search_filter.h"

namespace vantlecor::retrieval {

// One search phrasing of a question, as the entries hand it to the router.
struct RetrievalRequest {
  std::optional<std::string> rerank_context;  // the application in use; only the rerank reads it
  std::optional<TimeWindow> time_window;
  std::optional<TimeWindow> day_window;  // the whole day behind a part-of-day span
  std::string query;
  std::optional<std::string> cloud_base;  // none: the cloud feed is not asked
  std::optional<std::string> phrase;      // the full-text phrase; also the inbox search and calendar keywords
  std::optional<std::vector<std::string>> data_types;  // absent or empty: every kind
  bool exclude_high_sensitivity = false;
  bool segments_off = false;
  bool activity_timeline = true;
  bool secondary = false;  // every phrasing after the first
};

// The rerank as the entries call it; a test may script it.
using RerankStage = std::function<std::vector<RetrievalCandidate>(std::string, std::vector<RetrievalCandidate>,
                                                                  RerankContext, std::uint32_t)>;

// What a question's retrieval reads and where its work runs. Shared with branches that may
// outlive a stopped call: the pool, the clock and the step runner must live as long as the
// program.
struct RetrievalSources {
  std::shared_ptr<storage::Storage> storage;
  std::shared_ptr<embedding::TextEmbedder> embedder;  // null: no vector side, no semantic graph scoring
  bool (*vector_index_available)() = storage::vector_search_enabled;
  CloudFeedAccess cloud;
  base::ThreadPool* pool = &base::blocking_pool();
  base::Clock* clock = &base::real_clock();
  StepRunner* steps = &inline_steps();
  RerankStage rerank = rerank_stage;
};

// The same reads as the vault retrievers and the structured steps see them.
StorageSources storage_sources(const RetrievalSources& sources);
VaultReads vault_reads(const RetrievalSources& sources);

inline constexpr std::uint32_t kHybridLimit = 150;
inline constexpr std::size_t kFusedCap = 200;
inline constexpr std::size_t kLoggedQueryChars = 200;

// What the router decided for one request at `now`.
struct RetrieverArming {
  bool broad_mode = false;  // the request has a window
  std::uint32_t per_retriever = 25;
  std::string now_text;
  bool is_future_window = false;
  std::optional<storage::SearchFilter> hybrid_filter;
  std::optional<storage::SearchFilter> past_filter;  // the 30 days before now, for a span ahead
  // Which slots run; the calendar's flag is its window path (the keyword path runs instead
  // when `calendar_keywords` is not empty), the contacts' is always clear.
  std::array<bool, kSlotCount> armed{};
  std::vector<std::string> calendar_keywords;
  bool names_meeting = false;  // the meetings retriever adds the latest meetings
};

// Pure: the request's fetch sizes, filters and armed slots. Window bounds are compared with
// the now text as texts.
RetrieverArming arm_retrievers(const RetrievalRequest& request, base::SystemTime now);

// The fifteen branches of the arming, each owning a copy of its inputs.
Branches build_branches(const RetrievalRequest& request, const RetrieverArming& arming, const RetrievalSources& sources,
                        std::stop_token stop = {});

// The three direct loaders, asked again for the whole day when a part of it found nothing.
struct DayLoaders {
  std::function<std::vector<RetrievalCandidate>(const std::optional<TimeWindow>&)> activity_segments;
  std::function<std::vector<RetrievalCandidate>(const std::optional<TimeWindow>&)> window_activity;
  std::function<std::vector<RetrievalCandidate>(const std::optional<TimeWindow>&)> calendar;
};
DayLoaders day_loaders(const RetrievalSources& sources);

// The query as the counts log shows it: at most 200 characters, then "…" when cut.
std::string logged_query(std::string_view query);

// The fifteen lists as one: the window-activity tail, the whole-day widening (reloads labelled
// "+widened-to-day"), AI chat captures out of the vault searches, the merge by id (scores
// added, hits appended, the first list's fields kept), highest score first (equal scores in
// the order first seen), at most 200, and, for a span ahead, only the kinds that can lie
// ahead.
std::vector<RetrievalCandidate> fuse_retriever_lists(SlotLists lists, const RetrievalRequest& request,
                                                     const RetrieverArming& arming, const DayLoaders& loaders,
                                                     const base::Clock& clock);

// The whole of one phrasing: arming, the concurrent run, the fusion. Never fails; blocks.
// Once `stop` is requested it returns none without waiting for the branches still running.
std::vector<RetrievalCandidate> retrieve_all_unranked(const RetrievalRequest& request, const RetrievalSources& sources,
                                                      std::stop_token stop = {});

}  // namespace vantlecor::retrieval

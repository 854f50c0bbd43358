#include "retrieval/context.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "base/log.h"
#include "base/text.h"
#include "retrieval/activity.h"
#include "retrieval/arming.h"
#include "retrieval/entries.h"
#include "retrieval/personal_facts.h"
#include "retrieval/provenance.h"
#include "retrieval/recap.h"
#include "retrieval/schedule_check.h"
#include "retrieval/structured.h"
#include "retrieval/time_phrase.h"
#include "retrieval/timeline_answers.h"
#include "retrieval/windows.h"
#include "storage/activity_records.h"

namespace vantlecor::retrieval {

namespace {

long long whole_ms(base::SteadyTime from, base::SteadyTime to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

RetrievalCandidate structured_answer(std::string id, std::string title, std::string timestamp, std::string text,
                                     std::string retriever) {
  RetrievalCandidate c;
  c.id = std::move(id);
  c.source_type = "StructuredAnswer";
  c.title = std::move(title);
  c.timestamp = std::move(timestamp);
  c.text = std::move(text);
  c.hits.push_back({.retriever = std::move(retriever), .rank = 1, .score = 1.0f});
  c.score = 1.0f;
  return c;
}

// The moment's answer, or, without a moment, the answer for a clock range the question names
// inside a window with both bounds. A read that fails or a builder with no text adds nothing.
std::optional<RetrievalCandidate> timeline_answer(const PlannedQuery& planned, const StorageSources& store) {
  if (planned.moment) {
    const auto at = run_storage_step<storage::ActivityAtInstant>(
        *store.steps,
        [&] { return storage::activity_at_instant_lookup(*store.storage, *planned.moment, *store.clock); }, {});
    if (!at) return std::nullopt;
    auto text = activity_moment_answer(*at);
    if (!text) return std::nullopt;
    return moment_answer_candidate(*planned.moment, std::move(*text));
  }
  if (!plan::clock_range_in_text(base::to_lower(planned.question))) return std::nullopt;
  if (!planned.window || !planned.window->min || !planned.window->max) return std::nullopt;
  const std::string min = *planned.window->min;
  const std::string max = *planned.window->max;
  const auto sessions = run_storage_step<std::vector<storage::FocusSessionRow>>(
      *store.steps,
      [&] {
        return storage::list_focus_sessions_in_window(*store.storage, min, max, kRangeLookupSessions, *store.clock);
      },
      {});
  if (!sessions) return std::nullopt;
  auto text = activity_range_answer(*sessions, min, max);
  if (!text) return std::nullopt;
  return range_answer_candidate(min, max, std::move(*text));
}

}  // namespace

std::uint32_t evidence_limit(const PlannedQuery& planned) {
  const bool bounded = planned.window && (planned.window->min || planned.window->max);
  return bounded ? kWindowEvidenceLimit : kEvidenceLimit;
}

std::optional<TimeWindow> time_window_of(const std::optional<plan::ResolvedSpan>& span) {
  if (!span) return std::nullopt;
  return TimeWindow{span->min, span->max};
}

RetrievalRequest context_request(const std::optional<std::vector<std::string>>& source_types,
                                 const PlannedQuery& planned, bool cloud_enabled, bool disable_timeline,
                                 bool activity_armed) {
  RetrievalRequest request;
  request.rerank_context = planned.current_app;
  request.time_window = time_window_of(planned.window);
  request.day_window = time_window_of(planned.day_window);
  request.query = planned.question;  // each sub-query replaces it
  if (cloud_enabled && !planned.cloud_base_url.empty()) request.cloud_base = planned.cloud_base_url;
  request.data_types = source_types;
  request.exclude_high_sensitivity = false;
  request.segments_off = disable_timeline;
  request.activity_timeline = activity_armed;
  return request;
}

bool timeline_lookups_allowed(const PlannedQuery& planned) {
  const ArmingReasons reasons = arming_reasons(planned.question, planned.plan);
  return reasons.phrase || reasons.narrow_plan || planned.plan.focus == plan::PlanFocus::ActivityRecap;
}

RetrievalCandidate moment_answer_candidate(const std::string& moment, std::string text) {
  return structured_answer("moment:" + moment, "What you were doing at that moment", moment, std::move(text),
                           "moment-lookup");
}

RetrievalCandidate range_answer_candidate(const std::string& min, const std::string& max, std::string text) {
  return structured_answer("range:" + min + ".." + max, "What you were doing across that time range", min,
                           std::move(text), "range-lookup");
}

std::vector<ContextSource> execute_rag_retrieval(const std::optional<std::vector<std::string>>& source_types,
                                                 const PlannedQuery& planned, const RetrievalSources& sources,
                                                 bool cloud_enabled, bool disable_timeline, std::stop_token stop) {
  const base::Clock& clock = *sources.clock;
  const StorageSources store = storage_sources(sources);
  const base::SteadyTime start = clock.steady_now();
  const std::uint32_t limit = evidence_limit(planned);
  const std::optional<TimeWindow> window = time_window_of(planned.window);

  const bool armed = activity_retrievers_armed(planned, *sources.storage, *sources.steps);
  const RetrievalRequest request = context_request(source_types, planned, cloud_enabled, disable_timeline, armed);
  std::vector<RetrievalCandidate> pool =
      retrieve_multi_query(request, planned.queries, planned.question, sources, limit, stop);
  const long long multi_query_ms = whole_ms(start, clock.steady_now());
  if (stop.stop_requested()) return {};

  // The planner always hands a plan in (the empty plan when none came); an empty plan asks
  // nothing of the structured step.
  pool = structured_retrieve(std::move(pool), planned.plan, vault_reads(sources), window, stop);
  if (stop.stop_requested()) return {};

  if (planned.recap && !disable_timeline)
    pool = recap_backbone(std::move(pool), retrieve_activity_segments(window, store));

  if (!disable_timeline && timeline_lookups_allowed(planned)) {
    if (auto answer = timeline_answer(planned, store)) pool.insert(pool.begin(), std::move(*answer));
  }

  const base::SteadyTime enrich_start = clock.steady_now();
  enrich_message_direction(pool, store);
  const long long enrich_ms = whole_ms(enrich_start, clock.steady_now());

  std::vector<ContextSource> evidence;
  evidence.reserve(pool.size());
  for (const auto& c : pool) evidence.push_back(context_source_from_candidate(c));

  const base::SteadyTime facts_start = clock.steady_now();
  std::vector<ContextSource> result;
  if (planned.recap) {
    log::debug(kInferenceTarget, "activity recap: skipping personal-fact prepend");
  } else {
    result = personal_facts_for(planned.question, sources);
  }
  const long long personal_facts_ms = whole_ms(facts_start, clock.steady_now());

  result.insert(result.end(), std::make_move_iterator(evidence.begin()), std::make_move_iterator(evidence.end()));
  if (result.empty() && window && window_is_forward_looking(*window, clock))
    result.push_back(schedule_check(*window, store));

  log::info(
      kInferenceTarget, "execute_rag_retrieval: retrieval phase timing",
      {log::display("multi_query_ms", multi_query_ms), log::display("enrich_ms", enrich_ms),
       log::display("personal_facts_ms", personal_facts_ms),
       log::display("total_ms", whole_ms(start, clock.steady_now())), log::display("source_count", result.size())});
  return result;
}

}  // namespace vantlecor::retrieval

#include "retrieval/entries.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <unordered_map>
#include <utility>

#include "base/fan_out.h"
#include "base/log.h"

namespace vantlecor::retrieval {

namespace {

long long elapsed_ms(const base::Clock& clock, base::SteadyTime start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock.steady_now() - start).count();
}

float hit_sum(const RetrievalCandidate& c) {
  if (c.hits.empty()) return c.score;
  float sum = 0.0f;
  for (const auto& h : c.hits) sum += rank_fusion_score(h.rank);
  return sum;
}

bool has_bounds(const std::optional<TimeWindow>& window) {
  return window && (window->min_timestamp || window->max_timestamp);
}

}  // namespace

std::vector<RetrievalCandidate> rerank_on_blocking_pool(base::ThreadPool& pool,
                                                        std::vector<RetrievalCandidate> candidates,
                                                        RerankContext context, std::string_view question,
                                                        std::uint32_t final_limit, std::stop_token stop,
                                                        const RerankStage& stage) {
  base::FanOut<std::vector<RetrievalCandidate>> one(pool);
  one.add([stage, q = std::string(question), list = std::move(candidates), ctx = std::move(context),
           final_limit]() mutable { return stage(std::move(q), std::move(list), std::move(ctx), final_limit); });
  auto outcomes = one.wait(stop);
  if (!outcomes || stop.stop_requested()) {
    log::warn(kRetrievalTarget, "rerank task cancelled — returning no candidates",
              {log::text("error", "the rerank task was cancelled")});
    return {};
  }
  auto& outcome = outcomes->front();
  if (!outcome) std::rethrow_exception(outcome.error());
  return std::move(*outcome);
}

AggregatedCandidates aggregate_subquery_lists(std::vector<std::vector<RetrievalCandidate>> lists) {
  AggregatedCandidates out;
  std::unordered_map<std::string, std::size_t> at;
  for (std::size_t q = 0; q < lists.size(); ++q) {
    const float weight = q == 0 ? kPrimaryQueryWeight : 1.0f;
    for (auto& c : lists[q]) {
      const float score = hit_sum(c) * weight;
      const auto [it, fresh] = at.try_emplace(c.id, out.candidates.size());
      if (fresh) {
        c.score = score;
        out.candidates.push_back(std::move(c));
        continue;
      }
      RetrievalCandidate& kept = out.candidates[it->second];
      kept.score += score;
      kept.hits.insert(kept.hits.end(), std::make_move_iterator(c.hits.begin()), std::make_move_iterator(c.hits.end()));
    }
  }
  out.aggregated_count = out.candidates.size();
  if (out.candidates.size() > kRerankInputCap) {
    std::ranges::stable_sort(
        out.candidates, [](const RetrievalCandidate& a, const RetrievalCandidate& b) { return a.score > b.score; });
    out.candidates.resize(kRerankInputCap);
  }
  return out;
}

std::vector<RetrievalCandidate> retrieve_multi_query(const RetrievalRequest& request,
                                                     const std::vector<std::string>& subqueries,
                                                     std::string_view question, const RetrievalSources& sources,
                                                     std::uint32_t final_limit, std::stop_token stop) {
  if (subqueries.empty()) return {};
  const base::Clock& clock = *sources.clock;
  const base::SteadyTime fan_start = clock.steady_now();
  base::FanOut<std::vector<RetrievalCandidate>> fan(*sources.pool);
  for (std::size_t i = 0; i < subqueries.size(); ++i) {
    RetrievalRequest sub = request;
    sub.query = subqueries[i];
    sub.phrase = subqueries[i];
    if (i > 0) sub.secondary = true;
    fan.add([sub = std::move(sub), sources, stop] { return retrieve_all_unranked(sub, sources, stop); });
  }
  auto outcomes = fan.wait(stop);
  if (!outcomes) return {};
  std::vector<std::vector<RetrievalCandidate>> lists;
  lists.reserve(outcomes->size());
  for (auto& o : *outcomes) {
    if (!o) std::rethrow_exception(o.error());
    lists.push_back(std::move(*o));
  }
  log::info(kRetrievalTarget, "retrieve_multi_query: parallel fan-out complete (all sub-query retrieval)",
            {log::display("num_queries", subqueries.size()), log::display("ms", elapsed_ms(clock, fan_start))});

  AggregatedCandidates merged = aggregate_subquery_lists(std::move(lists));
  log::info(kRetrievalTarget, "retrieve_multi_query: aggregated unique candidates pre-rerank",
            {log::display("num_queries", subqueries.size()), log::display("aggregated_count", merged.aggregated_count),
             log::display("rerank_input", merged.candidates.size()), log::display("final_limit", final_limit)});

  RerankContext context{.current_app = request.rerank_context,
                        .now = bound_from_now(clock),
                        .window = request.time_window,
                        .quota_mode = true};
  const base::SteadyTime rerank_start = clock.steady_now();
  auto ranked = rerank_on_blocking_pool(*sources.pool, std::move(merged.candidates), std::move(context), question,
                                        final_limit, stop, sources.rerank);
  if (const long long ms = elapsed_ms(clock, rerank_start); ms >= kSlowRerankMs)
    log::info(kRetrievalTarget, "retrieve_multi_query: rerank stage", {log::display("ms", ms)});
  return ranked;
}

std::vector<RetrievalCandidate> retrieve_for_briefing(const RetrievalRequest& request, const RetrievalSources& sources,
                                                      std::stop_token stop) {
  const std::uint32_t limit = has_bounds(request.time_window) ? kBriefingWindowLimit : kBriefingLimit;
  RerankContext context{.current_app = request.rerank_context,
                        .now = bound_from_now(*sources.clock),
                        .window = request.time_window,
                        .quota_mode = false};
  auto found = retrieve_all_unranked(request, sources, stop);
  return rerank_on_blocking_pool(*sources.pool, std::move(found), std::move(context), request.query, limit, stop,
                                 sources.rerank);
}

}  // namespace vantlecor::retrieval

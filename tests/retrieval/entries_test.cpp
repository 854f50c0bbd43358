// The two retrieval entries: the merge of the phrasings' lists, the rerank hand-off (its
// timing line, a cancelled or failing rerank), the briefing's limits, and many questions at
// once on a small pool.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>

#include "retrieval/entries.h"
#include "storage/search_fixture.h"
#include "support/log_capture.h"
#include "window_vault.h"

namespace vantlecor::retrieval {
namespace {

using window_test::candidate_ids;
using window_test::instant_of;

RetrievalCandidate hit_candidate(std::string id, std::vector<std::uint32_t> ranks, std::string title = "") {
  RetrievalCandidate c;
  c.id = std::move(id);
  c.title = std::move(title);
  for (auto r : ranks) c.hits.push_back({.retriever = "local-fts5", .rank = r, .score = rank_fusion_score(r)});
  return c;
}

TEST(SubqueryAggregation, WeightsMergesAndCuts) {
  RetrievalCandidate bare = hit_candidate("bare", {});
  bare.score = 0.4f;
  auto one = aggregate_subquery_lists({{hit_candidate("two-hits", {1, 3}), bare}});
  ASSERT_EQ(one.candidates.size(), 2u);
  EXPECT_FLOAT_EQ(one.candidates[0].score, 1.1f * (rank_fusion_score(1) + rank_fusion_score(3)));
  EXPECT_FLOAT_EQ(one.candidates[1].score, 1.1f * 0.4f);

  auto merged = aggregate_subquery_lists({{hit_candidate("same", {2}, "first phrasing")},
                                          {hit_candidate("other", {1})},
                                          {hit_candidate("same", {5}, "third phrasing")}});
  ASSERT_EQ(merged.candidates.size(), 2u);
  const RetrievalCandidate& same = merged.candidates[0];
  EXPECT_EQ(same.title, "first phrasing");
  EXPECT_FLOAT_EQ(same.score, 1.1f * rank_fusion_score(2) + rank_fusion_score(5));
  ASSERT_EQ(same.hits.size(), 2u);
  EXPECT_EQ(same.hits[0].rank, 2u);
  EXPECT_EQ(same.hits[1].rank, 5u);

  for (std::size_t n : {200u, 201u}) {
    SCOPED_TRACE(n);
    std::vector<RetrievalCandidate> list;
    for (std::size_t i = 0; i < n; ++i)
      list.push_back(hit_candidate("c" + std::to_string(i), {static_cast<std::uint32_t>(n - i)}));
    auto out = aggregate_subquery_lists({list});
    EXPECT_EQ(out.aggregated_count, n);
    ASSERT_EQ(out.candidates.size(), 200u);
    // 200 stay as first seen; 201 are sorted and the lowest (c0, rank 201) goes.
    EXPECT_EQ(out.candidates.front().id, n == 200 ? "c0" : "c200");
  }
}

// An empty migrated vault and a pool of two, with the rerank scripted.
struct EntryWorld {
  storage::test::SearchVault vault;
  base::ThreadPool pool{2};
  base::ManualClock clock{instant_of("2026-03-10T12:00:00Z")};
  RetrievalSources sources() {
    return {.storage = std::shared_ptr<storage::Storage>(std::shared_ptr<void>(), &vault.storage),
            .vector_index_available = +[] { return false; },
            .pool = &pool,
            .clock = &clock};
  }
};

TEST(RetrievalEntries, NoSubqueriesNoWorkNoLines) {
  EntryWorld w;
  test::LogCapture log;
  RetrievalSources s = w.sources();
  bool reranked = false;
  s.rerank = [&](std::string, std::vector<RetrievalCandidate> c, RerankContext, std::uint32_t) {
    reranked = true;
    return c;
  };
  EXPECT_TRUE(retrieve_multi_query({.query = "x"}, {}, "x", s, 25).empty());
  EXPECT_FALSE(reranked);
  EXPECT_TRUE(log.messages(kRetrievalTarget).empty());
}

TEST(RetrievalEntries, TheRerankLineFrom150Milliseconds) {
  for (const int ms : {149, 150}) {
    SCOPED_TRACE(ms);
    EntryWorld w;
    w.vault.add_item({.id = "doc", .title = "Falcon budget", .text = "The falcon budget is due."});
    RetrievalSources s = w.sources();
    RerankContext seen;
    s.rerank = [&](std::string, std::vector<RetrievalCandidate> c, RerankContext context, std::uint32_t) {
      seen = context;
      w.clock.advance(std::chrono::milliseconds(ms));
      return c;
    };
    test::LogCapture log;
    const auto found = retrieve_multi_query({.rerank_context = "Code", .query = "ignored"}, {"falcon budget"},
                                            "the falcon budget", s, 25);
    EXPECT_EQ(candidate_ids(found), std::vector<std::string>{"doc"});
    EXPECT_EQ(seen.now, "2026-03-10T12:00:00+00:00");
    EXPECT_EQ(seen.current_app, "Code");
    EXPECT_TRUE(seen.quota_mode);
    const auto aggregated = log.find("retrieve_multi_query: aggregated unique candidates pre-rerank");
    ASSERT_TRUE(aggregated);
    EXPECT_EQ(aggregated->fields.at("aggregated_count"), "1");
    EXPECT_EQ(aggregated->fields.at("final_limit"), "25");
    EXPECT_EQ(log.count("retrieve_multi_query: parallel fan-out complete (all sub-query retrieval)"), 1);
    const auto slow = log.find("retrieve_multi_query: rerank stage");
    ASSERT_EQ(slow.has_value(), ms == 150);
    if (slow) {
      EXPECT_EQ(slow->fields.at("ms"), "150");
    }
  }
}

TEST(RetrievalEntries, BriefingLimitsFollowTheWindow) {
  struct Case {
    std::optional<TimeWindow> window;
    std::uint32_t limit;
  };
  for (const auto& c : std::vector<Case>{{std::nullopt, 10},
                                         {TimeWindow{}, 10},
                                         {TimeWindow{"2026-03-10T00:00:00Z", std::nullopt}, 20},
                                         {TimeWindow{std::nullopt, "2026-03-10T00:00:00Z"}, 20}}) {
    EntryWorld w;
    RetrievalSources s = w.sources();
    std::uint32_t limit = 0;
    bool quota = true;
    std::string question;
    s.rerank = [&](std::string q, std::vector<RetrievalCandidate> list, RerankContext context, std::uint32_t top_k) {
      limit = top_k;
      quota = context.quota_mode;
      question = std::move(q);
      return list;
    };
    (void)retrieve_for_briefing({.time_window = c.window, .query = "what did I do today"}, s);
    EXPECT_EQ(limit, c.limit);
    EXPECT_FALSE(quota);
    EXPECT_EQ(question, "what did I do today");
  }
}

TEST(RetrievalEntries, ACancelledRerankGivesNothingAndAFaultReachesTheCaller) {
  EntryWorld w;
  w.vault.add_item({.id = "doc", .title = "Falcon budget", .text = "The falcon budget is due."});
  for (const bool briefing : {false, true}) {
    SCOPED_TRACE(briefing);
    std::stop_source stop;
    RetrievalSources s = w.sources();
    s.rerank = [&](std::string, std::vector<RetrievalCandidate> list, RerankContext, std::uint32_t) {
      stop.request_stop();
      return list;
    };
    test::LogCapture log;
    const auto found = briefing
                           ? retrieve_for_briefing({.query = "falcon budget"}, s, stop.get_token())
                           : retrieve_multi_query({.query = "x"}, {"falcon budget"}, "falcon", s, 25, stop.get_token());
    EXPECT_TRUE(found.empty());
    const auto cancelled = log.find("rerank task cancelled — returning no candidates");
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->level, log::Level::Warn);
  }
  const RerankStage failing = [](std::string, std::vector<RetrievalCandidate>, RerankContext,
                                 std::uint32_t) -> std::vector<RetrievalCandidate> {
    throw std::runtime_error("rerank fault");
  };
  EXPECT_THROW((void)rerank_on_blocking_pool(w.pool, {hit_candidate("a", {1})}, {}, "q", 5, {}, failing),
               std::runtime_error);
  // An empty list is still handed over.
  bool ran = false;
  const RerankStage counting = [&](std::string, std::vector<RetrievalCandidate> list, RerankContext, std::uint32_t) {
    ran = true;
    return list;
  };
  EXPECT_TRUE(rerank_on_blocking_pool(w.pool, {}, {}, "q", 5, {}, counting).empty());
  EXPECT_TRUE(ran);
}

// What a planner may hand over: bounds that do not parse, a reversed window, hundreds of kinds,
// a query of a megabyte. The entries answer with a list and never raise.
TEST(RetrievalEntries, OddRequestsStillGiveAList) {
  EntryWorld w;
  w.vault.add_item(
      {.id = "doc", .timestamp = "2026-03-09T10:00:00Z", .title = "Falcon budget", .text = "Falcon budget"});
  std::vector<std::string> kinds;
  for (int i = 0; i < 300; ++i) kinds.push_back("Kind" + std::to_string(i));
  kinds.push_back("Document");
  const std::vector<RetrievalRequest> requests = {
      {.time_window = TimeWindow{"yesterday", "soon"}, .query = "falcon budget"},
      {.time_window = TimeWindow{"2026-03-10T00:00:00Z", "2026-03-01T00:00:00Z"}, .query = "falcon budget"},
      {.query = "falcon budget", .data_types = kinds},
      {.day_window = TimeWindow{"x", "y"}, .query = std::string(1'000'000, 'q') + " falcon"},
  };
  for (const auto& r : requests) {
    EXPECT_NO_THROW((void)retrieve_multi_query(r, {r.query, "budget"}, r.query, w.sources(), 25));
    EXPECT_NO_THROW((void)retrieve_for_briefing(r, w.sources()));
  }
  EXPECT_EQ(candidate_ids(retrieve_multi_query(requests[2], {"falcon budget"}, "falcon", w.sources(), 25)),
            std::vector<std::string>{"doc"});
}

// Questions asked from commands that themselves run on the pool: each fans its phrasings, its
// retrievers and its rerank out on the same four workers, and none waits on work queued behind
// it there.
TEST(RetrievalEntries, ThirtyTwoQuestionsAtOnceOnAPoolOfFour) {
  storage::test::SearchVault vault;
  for (int i = 0; i < 20; ++i)
    vault.add_item({.id = "doc" + std::to_string(i),
                    .timestamp = "2026-03-0" + std::to_string(1 + i % 9) + "T10:00:00Z",
                    .title = "Falcon note " + std::to_string(i),
                    .text = "Falcon budget and roadmap, part " + std::to_string(i)});
  base::ThreadPool pool(4);
  const RetrievalSources sources{.storage = std::shared_ptr<storage::Storage>(std::shared_ptr<void>(), &vault.storage),
                                 .vector_index_available = +[] { return false; },
                                 .pool = &pool};
  std::vector<std::future<std::vector<RetrievalCandidate>>> answers;
  for (int q = 0; q < 32; ++q) {
    answers.push_back(pool.submit([&sources, q] {
      RetrievalRequest request{.query = "falcon"};
      if (q % 2) request.time_window = TimeWindow{"2026-03-01T00:00:00Z", "2026-03-09T23:59:59Z"};
      return retrieve_multi_query(request, {"falcon budget", "roadmap", "falcon note"}, "the falcon budget", sources,
                                  25);
    }));
  }
  for (auto& a : answers) {
    ASSERT_EQ(a.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    EXPECT_FALSE(a.get().empty());
  }
}

}  // namespace
}  // namespace vantlecor::retrieval

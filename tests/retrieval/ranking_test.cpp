// Ranking quality of the keyword-and-vector retriever over a labelled vault of about 150
// items, with the concept embedder standing in for the model: an item the question's words
// reach must come first (second where a short near miss shares them); one reached by meaning
// alone must be in the fused list.
#include <gtest/gtest.h>

#include <cstdio>

#include "base/time.h"
#include "ranking_corpus.h"
#include "retrieval/entity_captures.h"
#include "retrieval/graph_stream.h"
#include "retrieval/activity.h"
#include "retrieval/calendar.h"
#include "retrieval/calendar_keyword.h"
#include "retrieval/hybrid.h"
#include "retrieval/weights.h"
#include "retrieval/words.h"
#include "storage/search_fixture.h"
#include "support/concept_embedder.h"
#include "window_vault.h"

namespace vantlecor::retrieval {
namespace {

constexpr std::size_t kCorpusSize = 150;

// Limits of 20 and 20 over the 150 items: the fused list is cut where a meaning-only item must
// still be in it.
TEST(HybridRanking, EachQuestionFindsItsItemWhereItsReachAllows) {
  storage::test::SearchVault vault;
  std::vector<ranking::CorpusItem> items = ranking::labelled_items();
  const std::vector<ranking::CorpusItem> filler = ranking::filler_items(kCorpusSize - items.size());
  items.insert(items.end(), filler.begin(), filler.end());
  ASSERT_EQ(items.size(), kCorpusSize);
  std::int64_t rowid = 0;
  for (const auto& item : items) {
    vault.add_item({.id = item.id,
                    .source_type = item.source_type,
                    .source_id = "src-" + item.id,
                    .timestamp = "2026-03-01T10:00:00Z",
                    .title = item.title,
                    .text = item.text,
                    .app_name = item.app_name});
    vault.add_chunk(++rowid, item.id, 0, test::ConceptEmbedder::embed(item.text));
  }
  base::ThreadPool pool(4);
  const HybridSources sources{.storage = std::shared_ptr<storage::Storage>(std::shared_ptr<void>(), &vault.storage),
                              .embedder = std::make_shared<test::ConceptEmbedder>(),
                              .vector_index_available = +[] { return true; },
                              .pool = &pool,
                              .clock = &base::real_clock()};

  std::size_t first = 0, top_three = 0;
  const auto questions = ranking::ranking_questions();
  for (const auto& q : questions) {
    SCOPED_TRACE(q.question);
    const auto found = retrieve_local_hybrid(sources, q.question, std::nullopt, nullptr, 20, 20);
    std::size_t rank = 0;
    for (std::size_t i = 0; i < found.size() && rank == 0; ++i) {
      if (found[i].id == q.expected_id) rank = i + 1;
    }
    first += rank == 1;
    top_three += rank >= 1 && rank <= 3;
    std::string head;
    for (std::size_t i = 0; i < found.size() && i < 3; ++i) head += " " + found[i].id;
    EXPECT_TRUE(rank >= 1 && rank <= q.within) << "rank " << rank << ", first three:" << head;
  }
  std::printf("ranking: %zu of %zu questions at rank 1, %zu within the top 3\n", first, questions.size(), top_three);
}

// Questions that name a person: the fact that answers them comes first from the graph
// retriever, with the concept embedder standing in for the model's semantic scoring.
TEST(GraphRanking, EachPersonQuestionFindsItsFactFirst) {
  storage::test::SearchVault vault;
  for (const auto& f : ranking::labelled_facts()) {
    auto conn = vault.storage.writer.lock();
    auto stmt = storage::test::must(storage::Statement::prepare(
        *conn,
        "INSERT INTO relationship_triples (subject_entity_hash, subject_display_name, predicate, object_entity_hash, "
        "object_value, valid_from, extraction_confidence, source_channel, sensitivity_tier, extractor, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, '2026-02-25T09:00:00Z', 0.9, 'email', 'normal', 'test', '2026-02-25T09:00:00Z')"));
    stmt.bind(1, f.subject_hash).bind(2, f.subject).bind(3, f.predicate).bind(5, f.object);
    f.object_hash ? stmt.bind(4, *f.object_hash) : stmt.bind_null(4);
    ASSERT_FALSE(storage::test::must(stmt.step()));
  }
  base::ThreadPool pool(2);
  base::ManualClock clock(*base::parse_rfc3339("2026-03-01T10:00:00Z"));
  const VaultReads reads{.storage = std::shared_ptr<storage::Storage>(std::shared_ptr<void>(), &vault.storage),
                         .pool = &pool,
                         .clock = &clock};
  const auto embedder = std::make_shared<test::ConceptEmbedder>();
  for (const auto& q : ranking::person_questions()) {
    SCOPED_TRACE(q.question);
    const auto found = retrieve_graph_stream(reads, embedder, true, q.question, 10);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front().text, q.expected_fact);
  }
}

// Questions whose answer is a screen captured minutes ago: the entity-captures retriever puts
// it first, never the chat tool's screen that holds the same words.
TEST(CaptureRanking, EachCaptureQuestionFindsItsScreenFirst) {
  storage::test::SearchVault vault;
  const base::SystemTime now = *base::parse_rfc3339("2026-03-01T10:00:00Z");
  for (const auto& c : ranking::labelled_captures()) {
    vault.add_item({.id = c.id,
                    .source_type = "ScreenCapture",
                    .source_id = "src-" + c.id,
                    .timestamp = base::format_rfc3339(now - std::chrono::minutes(c.minutes_ago), base::Fraction::None,
                                                      base::Zone::Colon),
                    .title = c.title,
                    .text = c.text,
                    .app_name = c.app_name});
  }
  base::ThreadPool pool(2);
  base::ManualClock clock(now);
  const VaultReads reads{.storage = std::shared_ptr<storage::Storage>(std::shared_ptr<void>(), &vault.storage),
                         .pool = &pool,
                         .clock = &clock};
  for (const auto& q : ranking::capture_questions()) {
    SCOPED_TRACE(q.question);
    const auto found = retrieve_entity_captures(reads, q.question, std::nullopt, true);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front().id, q.expected_id);
    for (const auto& c : found) EXPECT_NE(c.origin, "ChatGPT.exe");
  }
}

// Questions about a span find what happened in it: the span's activity cards and calendar
// events. A question without a span reaches the calendar through its distinctive words, as
// the calendar branch does (the keyword probe over 180 days back and a year ahead), while a
// common word such as "meeting" is skipped.
TEST(WindowRanking, EachQuestionFindsItsCardOrEventNearTheTop) {
  window_test::WindowVault v("2026-03-13T12:00:00Z");
  for (const auto& c : ranking::labelled_cards())
    v.card({.start = c.start, .end = c.end, .title = c.title, .salience = c.salience,
            .active_seconds = c.active_seconds, .category = c.category, .summary = c.summary});
  for (const auto& e : ranking::labelled_events())
    v.event({.id = e.id, .title = e.title, .start = e.start, .location = e.location});
  const StorageSources sources = v.sources();

  for (const auto& q : ranking::window_questions()) {
    SCOPED_TRACE(q.question);
    std::vector<RetrievalCandidate> found;
    if (q.min_timestamp || q.max_timestamp) {
      const std::optional<TimeWindow> window = TimeWindow{q.min_timestamp, q.max_timestamp};
      found = retrieve_activity_segments(window, sources);
      for (auto& c : retrieve_local_calendar(window, sources)) found.push_back(std::move(c));
    } else {
      const auto keywords = calendar_keyword_terms(query_content_words(q.question));
      const std::string since = bound_from_now(v.clock, std::chrono::seconds(-15'552'000));
      const std::string until = bound_from_now(v.clock, std::chrono::seconds(31'536'000));
      found = calendar_events_to_candidates(retrieve_calendar_by_keyword(v.vault.storage, since, until, keywords),
                                            "local-calendar-keyword");
    }
    std::size_t rank = 0;
    for (std::size_t i = 0; i < found.size() && rank == 0; ++i) {
      if (found[i].title == q.expected_title) rank = i + 1;
    }
    EXPECT_TRUE(rank >= 1 && rank <= q.within) << "rank " << rank << " of " << found.size();
  }
}

}  // namespace
}  // namespace vantlecor::retrieval

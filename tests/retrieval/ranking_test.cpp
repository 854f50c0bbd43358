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
#include "retrieval/entries.h"
#include "retrieval/hybrid.h"
#include "retrieval/structured.h"
#include "storage/channel_sync.h"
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

// The questions the words reach, through the whole retrieval with a window: every retriever,
// the merge of the phrasings and the rerank, each item within the first three. Beside them: an answer only a later phrasing reaches, a digest that
// repeats the question's words, an item inside the asked span behind strong matches outside it,
// and a counting question, whose exact count must lead.
TEST(RetrievalRanking, EachQuestionFindsItsItemThroughTheWholeRetrieval) {
  storage::test::SearchVault vault;
  std::vector<ranking::CorpusItem> items = ranking::labelled_items();
  const std::vector<ranking::CorpusItem> filler = ranking::filler_items(kCorpusSize - items.size());
  items.insert(items.end(), filler.begin(), filler.end());
  struct Dated {
    ranking::CorpusItem item;
    std::string timestamp;
  };
  std::vector<Dated> dated;
  for (auto& item : items) dated.push_back({std::move(item), "2026-03-01T10:00:00Z"});
  dated.push_back({{"lisbon-digest", "ChannelEmail", std::nullopt, "Daily digest: flight deals",
                    "Daily digest \u2014 flight to Lisbon on Friday from 39 EUR, more deals inside. Unsubscribe."},
                   "2026-03-01T10:00:00Z"});
  for (int i = 0; i < 4; ++i)
    dated.push_back({{"orion-sync-" + std::to_string(i), "MeetingTranscript", std::nullopt,
                      "Orion rollout standup " + std::to_string(i),
                      "Orion rollout standup: the team went through the Orion rollout board, blockers and owners, "
                      "and agreed to meet again for the Orion rollout on the next day. Notes taken by the host, "
                      "recording kept in the meetings folder for everyone to replay later this week."},
                     "2026-03-0" + std::to_string(5 + i % 3) + "T09:00:00Z"});
  dated.push_back({{"orion-checklist", "Document", std::nullopt, "Checklist",
                    "Before the Orion rollout: freeze the config, tell support, check the dashboards."},
                   "2026-03-01T15:00:00Z"});
  std::int64_t rowid = 0;
  for (const auto& d : dated) {
    vault.add_item({.id = d.item.id,
                    .source_type = d.item.source_type,
                    .source_id = "src-" + d.item.id,
                    .timestamp = d.timestamp,
                    .title = d.item.title,
                    .text = d.item.text,
                    .app_name = d.item.app_name});
    vault.add_text_chunk(++rowid, d.item.id, d.item.text, test::ConceptEmbedder::embed(d.item.text));
  }
  base::ManualClock clock(*base::parse_rfc3339("2026-03-08T12:00:00Z"));
  std::vector<storage::BatchMessage> mail;
  for (int i = 0; i < 3; ++i) {
    storage::BatchMessage m;
    m.server_id = "harbour-" + std::to_string(i);
    m.channel_type = "email";
    m.sender_raw = "Harbour Plumbing <billing@harbour.example>";
    m.body = "Statement " + std::to_string(i) + " for the boiler work";
    m.received_at = "2026-03-01T0" + std::to_string(7 + i) + ":00:00Z";
    m.direction = "inbound";
    m.subject = "Statement";
    mail.push_back(m);
  }
  storage::ChannelSyncBatch batch;
  batch.messages = mail;
  ASSERT_TRUE(storage::apply_channel_sync_bundle(vault.storage.writer, batch, clock));

  base::ThreadPool pool(4);
  const auto storage = std::shared_ptr<storage::Storage>(std::shared_ptr<void>(), &vault.storage);
  const RetrievalSources sources{.storage = storage,
                                 .embedder = std::make_shared<test::ConceptEmbedder>(),
                                 .vector_index_available = +[] { return true; },
                                 .pool = &pool,
                                 .clock = &clock};
  const TimeWindow corpus_day{"2026-03-01T00:00:00Z", "2026-03-01T23:59:59Z"};

  struct Case {
    std::string question;
    std::vector<std::string> subqueries;
    std::string expected_id;
    std::size_t within;
    std::uint32_t limit = 25;
    std::optional<plan::StructuredPlan> plan = std::nullopt;
  };
  std::vector<Case> cases;
  // Items reached by meaning alone are left to the hybrid table above: the rerank multiplies
  // each score by one plus the question's word weights, so any item sharing a word with the
  // question passes an item that shares none.
  for (const auto& q : ranking::ranking_questions()) {
    if (q.reach != ranking::Reach::Meaning)
      cases.push_back({q.question, {q.question}, q.expected_id, std::max<std::size_t>(q.within, 3)});
  }
  cases.push_back({"that code for the guest network",
                   {"guest network code", "Kestrel House wifi password"},
                   "kestrel-wifi",
                   3});
  cases.push_back({"flight to Lisbon on Friday", {"flight to Lisbon on Friday"}, "lisbon-boarding", 1});
  cases.push_back({"Orion rollout standup", {"Orion rollout standup"}, "orion-checklist", 4, 4});
  cases.push_back({"how many emails did Harbour Plumbing send me",
                   {"emails from Harbour Plumbing"},
                   "structured:count",
                   1,
                   25,
                   plan::StructuredPlan{.intent = plan::QueryIntent::Count,
                                        .data_types = {plan::DataType::Email},
                                        .party = plan::PartyFilter{.name_or_email = "Harbour Plumbing"}}});

  const VaultReads reads{.storage = storage, .pool = &pool, .clock = &clock};
  std::size_t first = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.question);
    auto found = retrieve_multi_query({.time_window = corpus_day, .query = c.question}, c.subqueries, c.question,
                                      sources, c.limit);
    if (c.plan) found = structured_retrieve(std::move(found), *c.plan, reads, corpus_day);
    std::size_t rank = 0;
    for (std::size_t i = 0; i < found.size() && rank == 0; ++i) {
      if (found[i].id == c.expected_id) rank = i + 1;
    }
    first += rank == 1;
    std::string head;
    for (std::size_t i = 0; i < found.size() && i < 4; ++i) head += " " + found[i].id;
    EXPECT_TRUE(rank >= 1 && rank <= c.within) << "rank " << rank << ", first four:" << head;
    if (c.expected_id == "structured:count") {
      ASSERT_FALSE(found.empty());
      EXPECT_EQ(found.front().text, "Deterministic count from the vault: 3 emails match this query.");
    }
  }
  std::printf("whole retrieval: %zu of %zu questions at rank 1\n", first, cases.size());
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

// The keyword-and-vector retriever on the benchmarks' vault (100k items of ~1 KB text, 200k
// chunk vectors, encrypted engine with a read pool), beside its two sides alone in the same
// run: keyword_search and vector_search at k = 150, then retrieve_local_hybrid with both
// limits 150. A stub model hands back each question's seeded vector, so the model's own cost
// is not measured. Also times the evidence snippets of 150 keyword hits of 20 KB texts against
// one Unicode lower-casing pass over the same texts (the full one, without the shortcut
// base::to_lower takes for ASCII text, which the snippets take too). Then, on the same vault
// with a year of calendar events, activity cards and segments, focus sessions, meetings and
// commits, times each time-window retriever over one-week windows, and the calendar keyword
// probe with eight keywords, against the hybrid retriever's median. Then the content-anchor
// gate on a ten-word question with no anchor (every token probed, the gate's worst case)
// against keyword_search of the same question, and the planner's own work without a model
// (time-phrase detector, plan reader, window and moment) over 1,000 questions.
// The word and person retrievers run on the same vault with 50,000 relationship facts (a few
// hub people linked to many, so that a walk expands its 64 entities) and 20,000 channel
// memories, against the hybrid retriever's p50: the graph walk at k = 50 with semantic
// scoring on a stub model, the entity captures with 8 words (in the default six hours, and in
// a whole year), and the memory search.
// Then a question's whole retrieval with the stub model and a loopback cloud feed that answers
// at once: retrieve_all_unranked over one-week windows with every branch armed against the
// hybrid retriever alone in the same run, retrieve_multi_query with six phrasings against one
// phrasing's retrieve_all_unranked, and the share of their time spent waiting for a free read
// connection; and the rerank of 200 candidates of 4,000 characters against one Unicode
// lower-casing pass over the same titles and texts.
// Last, a question's context gathering: rank_notes_by_embedding over 2,000 notes that already
// have vectors against a plain dot-product scan over the same vectors (and the embeddings a
// call asks for with and without stored vectors), then execute_rag_retrieval for a windowed
// question against retrieve_multi_query alone with the same request, on the same vault with
// 300 notes.
// Usage: retrieval_bench [items]; VANTLECOR_SEARCH_BENCH_KEEP=1 keeps and reuses the database;
// VANTLECOR_RETRIEVAL_BENCH_ONLY=context runs only the context gathering after seeding.
#include <algorithm>
#include <atomic>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <httplib.h>
#include <thread>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>

#include "base/text.h"
#include "retrieval/channel.h"
#include "retrieval/entity_captures.h"
#include "retrieval/entries.h"
#include "retrieval/rerank.h"
#include "retrieval/router.h"
#include "base/time.h"
#include "latency.h"
#include "retrieval/arming.h"
#include "retrieval/fts_expr.h"
#include "retrieval/graph_stream.h"
#include "retrieval/activity.h"
#include "retrieval/calendar.h"
#include "retrieval/calendar_keyword.h"
#include "retrieval/code_repo.h"
#include "retrieval/content_search.h"
#include "retrieval/context.h"
#include "retrieval/note_ranking.h"
#include "retrieval/personal_facts.h"
#include "retrieval/evidence.h"
#include "retrieval/focus.h"
#include "retrieval/hybrid.h"
#include "retrieval/meetings.h"
#include "retrieval/plan_validation.h"
#include "retrieval/query_planner.h"
#include "retrieval/window_activity.h"
#include "storage/assistant_notes.h"
#include "storage/calendar_events.h"
#include "storage/database.h"
#include "storage/keyword_search.h"
#include "storage/read_waits.h"
#include "storage/schema.h"
#include "storage/snippets.h"
#include "storage/vector_extension.h"
#include "storage/vector_search.h"
#include "vault_seed.h"

namespace {

// Bytes of `text` lowered by the full Unicode lower-casing in the root locale.
std::size_t unicode_lower_size(const std::string& text) {
  std::string out;
  UErrorCode status = U_ZERO_ERROR;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr,
                            status);
  return U_FAILURE(status) ? 0 : out.size();
}

using namespace vantlecor;
using namespace vantlecor::bench;
using Clock = std::chrono::steady_clock;

constexpr int kQuestions = 100;
constexpr std::uint32_t kLimit = 150;
constexpr int kSnippetRounds = 40;
constexpr std::size_t kLongText = 20000;

const std::filesystem::path kDir = std::filesystem::temp_directory_path() / "vantlecor-retrieval-bench";

constexpr int kNameWidth = 44;

// Answers each question with the vector seeded for it; the model's time is left out.
class SeededQueries final : public embedding::TextEmbedder {
 public:
  explicit SeededQueries(std::map<std::string, std::vector<float>> vectors) : vectors_(std::move(vectors)) {}
  std::optional<embedding::EmbeddingFiles> embedding_files_ready() const override {
    return embedding::EmbeddingFiles{"seeded", "seeded"};
  }
  base::Result<embedding::Vector> query_embedding_prefix(std::string_view query) override {
    const auto it = vectors_.find(std::string(query));
    if (it == vectors_.end()) return base::fail("no seeded vector for the question");
    return it->second;
  }
  base::Result<embedding::Vector> embed_text_lazy(std::string_view text) override {
    return query_embedding_prefix(text);
  }

 private:
  const std::map<std::string, std::vector<float>> vectors_;
};

// Any text to one fixed unit vector, at almost no cost: the walk's own work is measured, and
// the count of embeddings it asks for is reported beside it.
class StubEmbedder final : public embedding::TextEmbedder {
 public:
  std::optional<embedding::EmbeddingFiles> embedding_files_ready() const override {
    return embedding::EmbeddingFiles{"stub", "stub"};
  }
  base::Result<embedding::Vector> query_embedding_prefix(std::string_view) override { return one(); }
  base::Result<embedding::Vector> embed_text_lazy(std::string_view) override { return one(); }
  std::size_t calls() const { return calls_.load(); }

 private:
  embedding::Vector one() {
    ++calls_;
    embedding::Vector v(kDims, 0.0f);
    v[0] = 1.0f;
    return v;
  }
  std::atomic<std::size_t> calls_{0};
};

constexpr int kHubs = 5;
constexpr int kPeople = 6000;
constexpr int kFacts = 50000;
constexpr int kMemories = 20000;
constexpr const char* kPredicates[] = {"owes",  "promised", "reports_to", "works_on", "works_at",
                                       "knows", "blocking", "manages",    "follows",  "is_client_of"};

// A person's entity hash and name; the first kHubs are hubs, named by a word of their own.
std::string person_hash(int i) { return "p" + std::to_string(i); }
std::string person_name(int i, const Vocabulary& vocab) {
  return i < kHubs ? "Hubperson" + vocab.words[5000 + i] : "Person " + vocab.words[100 + i];
}

// Facts whose subject or object is a hub one time in twenty each (about a thousand facts a hub),
// the rest between ordinary people (about sixteen facts each);
// memories of about 30 words each. Written once; a kept database already has them.
void seed_people(Connection& conn, const Vocabulary& vocab) {
  std::mt19937 rng(4242);
  ok(conn.exec("BEGIN"), "begin");
  auto fact = ok(Statement::prepare(conn,
                                    "INSERT INTO relationship_triples (subject_entity_hash, subject_display_name, "
                                    "predicate, object_entity_hash, object_value, valid_from, extraction_confidence, "
                                    "source_channel, sensitivity_tier, extractor, created_at) "
                                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0.9, 'email', 'normal', 'bench', ?6)"),
                 "prepare fact");
  for (int i = 0; i < kFacts; ++i) {
    const int subject = rng() % 20 == 0 ? static_cast<int>(rng() % kHubs) : static_cast<int>(rng() % kPeople);
    const int object = rng() % 20 == 0 ? static_cast<int>(rng() % kHubs) : static_cast<int>(rng() % kPeople);
    char when[32];
    std::snprintf(when, sizeof when, "2026-%02d-%02dT%02d:00:00Z", 1 + static_cast<int>(rng() % 12),
                  1 + static_cast<int>(rng() % 28), static_cast<int>(rng() % 24));
    fact.bind(1, person_hash(subject))
        .bind(2, person_name(subject, vocab))
        .bind(3, std::string(kPredicates[rng() % 10]));
    fact.bind(4, person_hash(object)).bind(5, person_name(object, vocab)).bind(6, std::string_view(when));
    ok(fact.step(), "insert fact");
    ok(fact.reset(), "reset fact");
  }
  auto memory = ok(Statement::prepare(conn,
                                      "INSERT INTO channel_memories (server_memory_id, sensitivity_tier, content, "
                                      "created_at, updated_at, topic_key, access_count, last_accessed_at) "
                                      "VALUES (?1, 'LOW', ?2, '2026-02-01T00:00:00Z', 'u', ?3, ?4, ?5)"),
                   "prepare memory");
  for (int i = 0; i < kMemories; ++i) {
    std::string text;
    for (int w = 0; w < 30; ++w) text += vocab.draw(rng) + " ";
    memory.bind(1, "mem-" + std::to_string(i)).bind(2, text).bind(3, "topic-" + std::to_string(i % 50));
    memory.bind(4, static_cast<std::int64_t>(rng() % 12)).bind(5, std::string_view("2026-03-01T00:00:00Z"));
    ok(memory.step(), "insert memory");
    ok(memory.reset(), "reset memory");
  }
  ok(conn.exec("INSERT OR REPLACE INTO sync_state (key, value) VALUES ('backfill_complete', 'true'); COMMIT"),
     "commit people");
}

// The three retrievers, 100 questions each, beside the hybrid retriever's p50 of this run.
void word_and_person_retrievers(const std::shared_ptr<storage::Storage>& storage, const Vocabulary& vocab,
                                double hybrid_p50) {
  base::ManualClock clock(std::chrono::sys_days{std::chrono::year{2026} / 3 / 15});
  const retrieval::VaultReads reads{.storage = storage, .clock = &clock};
  const auto stub = std::make_shared<StubEmbedder>();
  std::mt19937 rng(77);
  std::vector<std::string> person_questions, capture_questions, memory_questions;
  for (int i = 0; i < kQuestions; ++i) {
    person_questions.push_back("What does " + person_name(static_cast<int>(rng() % kHubs), vocab) + " owe?");
    std::string eight;
    for (int w = 0; w < 8; ++w) eight += vocab.words[200 + rng() % 5000] + " ";
    capture_questions.push_back(eight);
    memory_questions.push_back("notes about " + vocab.words[200 + rng() % 5000] + " and " +
                               vocab.words[200 + rng() % 5000]);
  }
  const retrieval::TimeWindow year{"2026-01-01T00:00:00Z", "2026-12-31T23:59:59Z"};
  // Warm-up.
  for (int i = 0; i < 10; ++i) {
    (void)retrieval::retrieve_graph_stream(reads, stub, true, person_questions[i], 50);
    (void)retrieval::retrieve_entity_captures(reads, capture_questions[i], std::nullopt, true);
    (void)retrieval::retrieve_channel_memories(reads, true, memory_questions[i], false, std::nullopt, 25);
  }
  Latency graph, captures, captures_year, memories;
  std::size_t facts = 0, found_captures = 0, found_year = 0, found_memories = 0;
  const std::size_t calls_before = stub->calls();
  for (int i = 0; i < kQuestions; ++i) {
    auto t0 = Clock::now();
    facts += retrieval::retrieve_graph_stream(reads, stub, true, person_questions[i], 50).size();
    graph.ms.push_back(ms_since(t0));
    t0 = Clock::now();
    found_captures += retrieval::retrieve_entity_captures(reads, capture_questions[i], std::nullopt, true).size();
    captures.ms.push_back(ms_since(t0));
    t0 = Clock::now();
    found_year += retrieval::retrieve_entity_captures(reads, capture_questions[i], year, true).size();
    captures_year.ms.push_back(ms_since(t0));
    t0 = Clock::now();
    found_memories +=
        retrieval::retrieve_channel_memories(reads, true, memory_questions[i], false, std::nullopt, 25).size();
    memories.ms.push_back(ms_since(t0));
  }
  const double embeds = double(stub->calls() - calls_before) / kQuestions;
  std::printf("\n%-44s %6s %9s %9s\n", "word and person retrievers", "runs", "p50 ms", "p95 ms");
  char note[96];
  std::snprintf(note, sizeof note, "%.0f facts, %.0f embeddings a question", double(facts) / kQuestions, embeds);
  report("retrieve_graph_stream, k = 50, semantic on", graph, note, kNameWidth);
  std::snprintf(note, sizeof note, "%.1f captures a question", double(found_captures) / kQuestions);
  report("retrieve_entity_captures, 8 words, 6 hours", captures, note, kNameWidth);
  std::snprintf(note, sizeof note, "%.1f captures a question", double(found_year) / kQuestions);
  report("retrieve_entity_captures, 8 words, a year", captures_year, note, kNameWidth);
  std::snprintf(note, sizeof note, "%.1f memories a question", double(found_memories) / kQuestions);
  report("retrieve_channel_memories, limit 25", memories, note, kNameWidth);
  std::printf(
      "graph p50 / hybrid p50 = %.2f (target at most 0.5); captures %.2f and memories %.2f (each at most 0.3)\n",
      graph.pct(0.5) / hybrid_p50, captures.pct(0.5) / hybrid_p50, memories.pct(0.5) / hybrid_p50);
  std::printf("the walk embeds %.0f texts a question: add that many times one embedding's time for the real model\n",
              embeds);
}

// The Search view's content search at limits 20 and 100, beside its two sides alone at the same
// k (3 × limit, at least 20) in the same run.
void content_search(const retrieval::HybridSources& sources, const std::vector<std::string>& questions,
                    std::map<std::string, std::vector<float>>& vectors) {
  for (const std::uint32_t limit : {20u, 100u}) {
    const std::uint32_t k = retrieval::content_search_k(limit);
    Latency keyword, vector, search;
    std::size_t rows = 0;
    for (const auto& q : questions) {
      auto t0 = Clock::now();
      ok(storage::keyword_search(*sources.storage, retrieval::fts_or_query(q), retrieval::fts_trigram_phrase(q), k,
                                 nullptr),
         "keyword search");
      keyword.ms.push_back(ms_since(t0));
      t0 = Clock::now();
      ok(storage::vector_search(*sources.storage, vectors[q], k, nullptr), "vector search");
      vector.ms.push_back(ms_since(t0));
      t0 = Clock::now();
      rows += retrieval::search_content_run(q, std::nullopt, limit, sources).size();
      search.ms.push_back(ms_since(t0));
    }
    char title[64];
    std::snprintf(title, sizeof title, "content search (limit %u, k = %u)", limit, k);
    std::printf("\n%-44s %6s %9s %9s\n", title, "runs", "p50 ms", "p95 ms");
    report("keyword_search alone", keyword, "", kNameWidth);
    report("vector_search alone", vector, "", kNameWidth);
    char note[64];
    std::snprintf(note, sizeof note, "%.0f rows a question", double(rows) / kQuestions);
    report("search_content_run", search, note, kNameWidth);
    const double slower50 = std::max(keyword.pct(0.5), vector.pct(0.5));
    const double slower95 = std::max(keyword.pct(0.95), vector.pct(0.95));
    std::printf("search p50 / slower side p50 = %.2f, p95 / slower p95 = %.2f (target at most 1.2)\n",
                search.pct(0.5) / slower50, search.pct(0.95) / slower95);
  }
}

// Budgeted evidence of a 1 MB document with 10 anchors spread through it, budget 3,000 characters,
// against one full Unicode lower-casing pass over the document.
void doc_evidence(const Vocabulary& vocab) {
  std::mt19937 rng(21);
  std::string doc;
  while (doc.size() < (1u << 20)) {
    const std::string& w = vocab.draw(rng);
    doc += rng() % 9 == 0 ? std::string(1, static_cast<char>(w[0] - 'a' + 'A')) + w.substr(1) : w;
    doc += rng() % 14 == 0 ? ". " : " ";
  }
  std::vector<std::string> anchors;
  for (int i = 0; i < 10; ++i) {
    const std::size_t at = doc.find(' ', (doc.size() / 10) * i + rng() % 1000) + 1;
    anchors.push_back(doc.substr(at, 160));
  }
  const std::string question = "what did " + vocab.words[300] + " say about the " + vocab.words[900] + " plan";
  Latency evidence, lowering;
  std::size_t kept = 0;
  for (int round = 0; round < 40; ++round) {
    auto t0 = Clock::now();
    kept += base::char_count(retrieval::materialize_doc_evidence(doc, anchors, question, 3000));
    evidence.ms.push_back(ms_since(t0));
    t0 = Clock::now();
    if (unicode_lower_size(doc) == 0) std::printf("unexpected: nothing lowered\n");
    lowering.ms.push_back(ms_since(t0));
  }
  std::printf("\n%-44s %6s %9s %9s\n", "a 1 MB document, 10 anchors", "runs", "p50 ms", "p95 ms");
  report("materialize_doc_evidence, budget 3000", evidence, "", kNameWidth);
  report("full Unicode lower-casing of it", lowering, "", kNameWidth);
  std::printf("evidence p50 / lower-casing p50 = %.2f, p95 / p95 = %.2f (target at most 4); %.0f characters kept\n",
              evidence.pct(0.5) / lowering.pct(0.5), evidence.pct(0.95) / lowering.pct(0.95), double(kept) / 40);
}

// A year of the records the time-window retrievers read, written once with the vault.
constexpr int kEvents = 5000;
constexpr int kCards = 3000;
constexpr int kSegments = 20000;
constexpr int kFocusSessions = 50000;
constexpr int kMeetings = 2000;
constexpr int kCommits = 5000;
constexpr std::int64_t kYear = 365LL * 86400;
constexpr int kWeeks = 50;
constexpr int kKeywordsPerProbe = 8;
const char* const kApps[] = {"Code.exe", "chrome.exe", "Slack.exe", "Outlook.exe", "Teams.exe",
                             "EXCEL.EXE", "firefox",    "Terminal",  "Notion.exe",  "Figma.exe"};

base::SystemTime year_start() { return *base::parse_rfc3339("2026-01-01T00:00:00Z"); }

std::string stamp(std::int64_t seconds) {
  return base::format_rfc3339(year_start() + std::chrono::seconds(seconds), base::Fraction::None, base::Zone::Colon);
}

std::string words(std::mt19937& rng, const Vocabulary& vocab, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? " " : "") + vocab.draw(rng);
  return out;
}

// Spread over the year: record i of n starts at i / n of it, plus up to an hour.
std::int64_t spread(int i, int n, std::mt19937& rng) { return i * kYear / n + rng() % 3600; }

void seed_time_window_records(const Connection& conn, const Vocabulary& vocab) {
  std::mt19937 rng(7);
  auto prepare = [&](const char* sql) { return ok(Statement::prepare(conn, sql), sql); };
  auto run = [](Statement& s) {
    ok(s.step(), "insert");
    ok(s.reset(), "reset");
  };
  ok(conn.exec("BEGIN"), "begin");
  auto event = prepare(
      "INSERT INTO channel_calendar_events (server_event_id, title, start_at, end_at, location, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, '2026-01-01T00:00:00Z')");
  for (int i = 0; i < kEvents; ++i) {
    const std::int64_t at = spread(i, kEvents, rng);
    event.bind(1, "ev-" + std::to_string(i)).bind(2, words(rng, vocab, 3)).bind(3, stamp(at)).bind(4, stamp(at + 1800));
    if (rng() % 3 == 0) {
      event.bind(5, words(rng, vocab, 2));
    } else {
      event.bind_null(5);
    }
    run(event);
  }
  auto card = prepare(
      "INSERT INTO activity_cards (started_at, ended_at, active_seconds, title, summary, category, primary_app, "
      "salience, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'x', 'x')");
  const char* const categories[] = {"Work", "Meetings", "Communication", "Idle"};
  for (int i = 0; i < kCards; ++i) {
    const std::int64_t at = spread(i, kCards, rng);
    card.bind(1, stamp(at)).bind(2, stamp(at + 3600 + rng() % 7200)).bind(3, std::int64_t(rng() % 5400));
    card.bind(4, words(rng, vocab, 4)).bind(5, words(rng, vocab, 30)).bind(6, std::string_view(categories[rng() % 4]));
    card.bind(7, std::string_view(kApps[rng() % 10])).bind(8, std::int64_t(rng() % 101));
    run(card);
  }
  auto segment = prepare(
      "INSERT INTO activity_segments (bucket_start, started_at, ended_at, active_seconds, primary_app, summary, "
      "salience, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'x', 'x')");
  for (int i = 0; i < kSegments; ++i) {
    const std::int64_t at = i * kYear / kSegments;
    segment.bind(1, stamp(at)).bind(2, stamp(at + 60)).bind(3, stamp(at + 1500)).bind(4, std::int64_t(rng() % 1500));
    segment.bind(5, std::string_view(kApps[rng() % 3])).bind(6, words(rng, vocab, 6)).bind(7, std::int64_t(rng() % 101));
    run(segment);
  }
  auto focus = prepare(
      "INSERT INTO app_focus_sessions (app_name, window_title, gained_at, lost_at, active_seconds) "
      "VALUES (?1, ?2, ?3, ?4, ?5)");
  for (int i = 0; i < kFocusSessions; ++i) {
    const std::int64_t at = i * kYear / kFocusSessions;
    const std::int64_t active = rng() % 600;
    focus.bind(1, std::string_view(kApps[rng() % 10])).bind(2, words(rng, vocab, 3)).bind(3, stamp(at));
    focus.bind(4, stamp(at + active)).bind(5, active);
    run(focus);
  }
  auto item = prepare(
      "INSERT INTO content_items (id, source_type, source_id, timestamp, title, text_content, source_metadata, "
      "hash_for_dedup) VALUES (?1, ?2, ?3, ?4, ?5, ?6, '{}', ?1)");
  for (int i = 0; i < kMeetings + kCommits; ++i) {
    const bool meeting = i < kMeetings;
    const int n = meeting ? i : i - kMeetings;
    item.bind(1, (meeting ? "meeting-" : "commit-") + std::to_string(n));
    item.bind(2, std::string_view(meeting ? "MeetingTranscript" : "CodeRepo"));
    item.bind(3, meeting ? "recording-" + std::to_string(n) : "/home/user/repo" + std::to_string(n % 7));
    item.bind(4, stamp(spread(n, meeting ? kMeetings : kCommits, rng)));
    item.bind(5, words(rng, vocab, 3)).bind(6, meeting ? item_text(rng, vocab) : words(rng, vocab, 30));
    run(item);
  }
  ok(conn.exec("COMMIT"), "commit");
}

// The plan of one statement, a line per step (the parameters left unbound).
void print_plan(storage::Storage& storage, const char* name, std::string_view sql) {
  auto conn = ok(storage::storage_read_conn(storage), "read connection");
  auto stmt = ok(Statement::prepare(*conn, "EXPLAIN QUERY PLAN " + std::string(sql)), "explain");
  std::printf("query plan of %s:\n", name);
  while (ok(stmt.step(), "explain step")) std::printf("  %s\n", stmt.column_text(3).c_str());
}

// Refuses the first step of each call, so the activity retriever takes its segment path.
class RefuseFirstStep final : public retrieval::StepRunner {
 public:
  void reset() { steps_ = 0; }
  std::expected<void, std::string> run(std::move_only_function<void()>& step) override {
    if (steps_++ == 0) return std::unexpected(std::string("refused"));
    return retrieval::inline_steps().run(step);
  }

 private:
  int steps_ = 0;
};

// The cloud feed on loopback, answering every request at once with eight items.
class LoopbackFeed {
 public:
  LoopbackFeed() {
    std::string items;
    for (int i = 0; i < 8; ++i) {
      items += std::string(i ? "," : "") + R"({"id":"feed-)" + std::to_string(i) +
               R"(","receivedAt":"2026-07-01T09:00:00Z","subject":"Update )" + std::to_string(i) +
               R"(","senderDisplayName":"Ann","channelName":"Slack","interruptionLevel":"FYI"})";
    }
    body_ = R"({"items":[)" + items + "]}";
    server_.Get("/api/orvane/feed",
                [this](const httplib::Request&, httplib::Response& res) { res.set_content(body_, "application/json"); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LoopbackFeed() {
    server_.stop();
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  std::string body_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

constexpr int kWholeRuns = 50;

// A question's whole retrieval over one-week windows that start an hour after now, so that every
// branch but "contacts" is armed (the past-local search needs a window ahead).
void whole_retrieval(const std::shared_ptr<storage::Storage>& storage, const Vocabulary& vocab) {
  LoopbackFeed feed;
  const auto stub = std::make_shared<StubEmbedder>();
  base::ManualClock clock(std::chrono::sys_days{std::chrono::year{2026} / 3 / 15});
  retrieval::RetrievalSources sources{.storage = storage,
                                      .embedder = stub,
                                      .vector_index_available = +[] { return true; },
                                      .clock = &clock};
  sources.cloud.stored_jwt = [] { return std::optional<std::string>("bench-token"); };
  sources.cloud.call.resolve_base_url = [](std::string_view b) { return std::string(b); };
  std::mt19937 rng(21);
  struct Asked {
    retrieval::RetrievalRequest request;
    std::vector<std::string> phrasings;
    base::SystemTime now;
  };
  std::vector<Asked> asked;
  for (int i = 0; i < kWholeRuns; ++i) {
    const std::int64_t from = (3 + 7 * (i % kWeeks)) * 86400LL;
    const base::SystemTime now = year_start() + std::chrono::seconds(from - 3600);
    std::vector<std::string> phrasings;
    for (int p = 0; p < 6; ++p)
      phrasings.push_back(vocab.words[200 + rng() % 5000] + " " + vocab.words[200 + rng() % 5000] + " meeting");
    asked.push_back({{.time_window = retrieval::TimeWindow{stamp(from), stamp(from + 7 * 86400)},
                      .query = phrasings.front(),
                      .cloud_base = feed.base()},
                     std::move(phrasings),
                     now});
  }
  {
    const auto arming = retrieval::arm_retrievers(asked.front().request, asked.front().now);
    std::size_t armed = 0;
    for (bool a : arming.armed) armed += a;
    std::printf("\nwhole retrieval: %zu of 15 branches armed\n", armed);
  }
  for (int i = 0; i < 5; ++i) {  // warm-up
    clock.set(asked[i].now);
    (void)retrieval::retrieve_all_unranked(asked[i].request, sources);
  }
  Latency hybrid, unranked, multi;
  double unranked_wait = 0, unranked_total = 0, multi_wait = 0, multi_total = 0;
  std::size_t unranked_found = 0, multi_found = 0;
  const retrieval::HybridSources hybrid_sources{.storage = storage,
                                                .embedder = stub,
                                                .vector_index_available = +[] { return true; }};
  for (const auto& a : asked) {
    clock.set(a.now);
    const auto arming = retrieval::arm_retrievers(a.request, a.now);
    auto t0 = Clock::now();
    (void)retrieval::retrieve_local_hybrid(hybrid_sources, a.request.query, std::nullopt, &*arming.hybrid_filter,
                                           retrieval::kHybridLimit, retrieval::kHybridLimit);
    hybrid.ms.push_back(ms_since(t0));

    std::uint64_t waited = storage::storage_read_wait_ns();
    t0 = Clock::now();
    unranked_found += retrieval::retrieve_all_unranked(a.request, sources).size();
    unranked.ms.push_back(ms_since(t0));
    unranked_total += unranked.ms.back();
    unranked_wait += double(storage::storage_read_wait_ns() - waited) / 1e6;

    waited = storage::storage_read_wait_ns();
    t0 = Clock::now();
    multi_found += retrieval::retrieve_multi_query(a.request, a.phrasings, a.request.query, sources, 40).size();
    multi.ms.push_back(ms_since(t0));
    multi_total += multi.ms.back();
    multi_wait += double(storage::storage_read_wait_ns() - waited) / 1e6;
  }
  std::printf("%-44s %6s %9s %9s\n", "whole retrieval, one-week windows", "runs", "p50 ms", "p95 ms");
  report("retrieve_local_hybrid, same filter", hybrid, "", kNameWidth);
  char note[128];
  std::snprintf(note, sizeof note, "%.0f candidates; read-connection waits %.0f%% of its time (summed over threads)",
                double(unranked_found) / kWholeRuns, 100 * unranked_wait / unranked_total);
  report("retrieve_all_unranked, every branch armed", unranked, note, kNameWidth);
  std::snprintf(note, sizeof note, "%.0f candidates; read-connection waits %.0f%% of its time (summed over threads)",
                double(multi_found) / kWholeRuns, 100 * multi_wait / multi_total);
  report("retrieve_multi_query, 6 phrasings, limit 40", multi, note, kNameWidth);
  std::printf("unranked p50 / hybrid p50 = %.2f (target at most 1.3); multi-query p50 / unranked p50 = %.2f "
              "(target at most 2.5)\n",
              unranked.pct(0.5) / hybrid.pct(0.5), multi.pct(0.5) / unranked.pct(0.5));
}

// The rerank of 200 candidates with 4,000-character texts of mixed kinds, against one full
// Unicode lower-casing of the same titles and texts.
void rerank_cost(const Vocabulary& vocab) {
  std::mt19937 rng(31);
  const char* const kinds[] = {"Document", "ScreenCapture", "InboxItem", "CalendarEvent", "MeetingTranscript",
                               "ChannelEmail"};
  std::vector<retrieval::RetrievalCandidate> candidates;
  for (int i = 0; i < 200; ++i) {
    retrieval::RetrievalCandidate c;
    c.id = "c" + std::to_string(i);
    c.source_type = kinds[i % 6];
    c.title = words(rng, vocab, 5);
    while (c.text.size() < 4000) c.text += vocab.draw(rng) + (rng() % 12 == 0 ? ". " : " ");
    c.text.resize(4000);
    c.timestamp = stamp(static_cast<std::int64_t>(rng() % kYear));
    c.source_id = "src-" + std::to_string(i % 40);
    c.origin = kApps[i % 10];
    c.score = 1.0f / static_cast<float>(61 + i);
    candidates.push_back(std::move(c));
  }
  const std::string question = "what did " + vocab.words[300] + " say about the " + vocab.words[700] + " " +
                               vocab.words[40] + " last week";
  const retrieval::RerankContext context{.current_app = "Code.exe",
                                         .now = "2026-07-01T12:00:00+00:00",
                                         .window = retrieval::TimeWindow{"2026-06-24T00:00:00Z", "2026-07-01T00:00:00Z"},
                                         .quota_mode = true};
  Latency rerank, lowering;
  for (int round = 0; round < 40; ++round) {
    auto copy = candidates;
    auto t0 = Clock::now();
    const auto ranked = retrieval::rerank_stage(question, std::move(copy), context, 40);
    rerank.ms.push_back(ms_since(t0));
    if (ranked.size() != 40) std::printf("unexpected: %zu reranked\n", ranked.size());
    t0 = Clock::now();
    std::size_t lowered = 0;
    for (const auto& c : candidates) lowered += unicode_lower_size(c.title) + unicode_lower_size(c.text);
    lowering.ms.push_back(ms_since(t0));
    if (lowered == 0) std::printf("unexpected: nothing lowered\n");
  }
  std::printf("\n%-44s %6s %9s %9s\n", "200 candidates of 4,000 characters", "runs", "p50 ms", "p95 ms");
  report("rerank_stage, quota mode, top 40", rerank, "", kNameWidth);
  report("full Unicode lower-casing of each", lowering, "", kNameWidth);
  std::printf("rerank p50 / lower-casing p50 = %.2f (target at most 3)\n", rerank.pct(0.5) / lowering.pct(0.5));
}

// The question's vector for every query, a fresh random one for every note; counts both.
class CountingEmbedder final : public embedding::TextEmbedder {
 public:
  explicit CountingEmbedder(std::vector<float> question) : question_(std::move(question)) {}
  std::optional<embedding::EmbeddingFiles> embedding_files_ready() const override {
    return embedding::EmbeddingFiles{"counting", "counting"};
  }
  base::Result<embedding::Vector> query_embedding_prefix(std::string_view) override {
    ++calls_;
    return question_;
  }
  base::Result<embedding::Vector> embed_text_lazy(std::string_view) override {
    ++calls_;
    return random_unit(rng_);
  }
  std::size_t take_calls() { return std::exchange(calls_, 0); }

 private:
  std::vector<float> question_;
  std::mt19937 rng_{5};
  std::size_t calls_ = 0;
};

constexpr int kRankedNotes = 2000;
constexpr int kVaultNotes = 300;

// rank_notes_by_embedding over 2,000 notes with stored vectors against the plain scan of the
// same vectors; the ids lie outside the vault, so the no-vector run's writes change nothing.
void note_ranking_cost(const std::shared_ptr<storage::Storage>& storage, const Vocabulary& vocab) {
  std::mt19937 rng(41);
  std::vector<storage::AssistantNoteWithEmbedding> notes;
  for (int i = 0; i < kRankedNotes; ++i) {
    storage::AssistantNoteWithEmbedding row;
    row.note.id = 10'000'000 + i;
    row.note.content = words(rng, vocab, 12);
    row.note.source = i % 10 == 0 ? "UserStated" : "extracted";
    row.note.last_reinforced_at = stamp(kYear - i * 600);
    row.embedding = random_unit(rng);
    notes.push_back(std::move(row));
  }
  const std::string question = "what did " + vocab.words[300] + " say about the " + vocab.words[700] + " lease";
  CountingEmbedder embedder(random_unit(rng));
  const auto question_words = retrieval::word_set(question);
  const std::vector<float> q = *embedder.query_embedding_prefix(question);
  (void)embedder.take_calls();

  Latency ranking, scan;
  std::size_t kept = 0;
  volatile float sink = 0.0f;
  for (int round = 0; round < 60; ++round) {
    auto copy = notes;
    auto t0 = Clock::now();
    const auto ranked = retrieval::rank_notes_by_embedding(question, question_words, std::move(copy), *storage, embedder);
    ranking.ms.push_back(ms_since(t0));
    kept += ranked ? ranked->size() : 0;
    t0 = Clock::now();
    float total = 0.0f;
    for (const auto& n : notes) {
      float dot = 0.0f;
      for (std::size_t i = 0; i < q.size(); ++i) dot += q[i] * (*n.embedding)[i];
      total += dot;
    }
    scan.ms.push_back(ms_since(t0));
    sink = sink + total;
  }
  const std::size_t with_vectors = embedder.take_calls() / 60;
  auto bare = notes;
  for (auto& n : bare) n.embedding.reset();
  (void)retrieval::rank_notes_by_embedding(question, question_words, std::move(bare), *storage, embedder);
  const std::size_t without_vectors = embedder.take_calls();

  std::printf("\n%-44s %6s %9s %9s\n", "2,000 notes with 384-d vectors", "runs", "p50 ms", "p95 ms");
  char note[96];
  std::snprintf(note, sizeof note, "%.1f notes kept", double(kept) / 60);
  report("rank_notes_by_embedding", ranking, note, kNameWidth);
  report("plain dot-product scan", scan, "", kNameWidth);
  std::printf("ranking p50 / scan p50 = %.2f (target at most 3); embeddings a call: %zu with stored vectors, %zu "
              "without\n",
              ranking.pct(0.5) / scan.pct(0.5), with_vectors, without_vectors);
}

// 300 active notes with vectors in the vault, once.
void seed_vault_notes(const std::shared_ptr<storage::Storage>& storage, const Vocabulary& vocab) {
  auto conn = storage->writer.lock();
  if (ok(storage::query_int64(*conn, "SELECT COUNT(*) FROM assistant_notes"), "count notes").value_or(0) > 0) return;
  std::mt19937 rng(43);
  ok(conn->exec("BEGIN"), "begin");
  auto insert = ok(Statement::prepare(*conn,
                                      "INSERT INTO assistant_notes (server_note_id, content, category, source, status, "
                                      "last_reinforced_at, created_at, updated_at, embedding, embedding_version) "
                                      "VALUES (?1, ?2, 'fact', 'extracted', 'Active', ?3, ?3, ?3, ?4, ?5)"),
                   "prepare notes");
  for (int i = 0; i < kVaultNotes; ++i) {
    const std::string blob = storage::float_blob(random_unit(rng));
    insert.bind(1, "bench-note-" + std::to_string(i)).bind(2, words(rng, vocab, 12)).bind(3, stamp(i * 3600));
    insert.bind_blob(4, blob.data(), blob.size()).bind(5, storage::kEmbeddingModelVersion);
    ok(insert.step(), "insert note");
    ok(insert.reset(), "reset note");
  }
  ok(conn->exec("COMMIT"), "commit");
}

// execute_rag_retrieval for a one-week question in the past against retrieve_multi_query with
// the request it builds, each run alternating which goes first.
void context_gathering(const std::shared_ptr<storage::Storage>& storage, const Vocabulary& vocab) {
  seed_vault_notes(storage, vocab);
  LoopbackFeed feed;
  base::ManualClock clock(std::chrono::sys_days{std::chrono::year{2026} / 3 / 15});
  retrieval::RetrievalSources sources{.storage = storage,
                                      .embedder = std::make_shared<StubEmbedder>(),
                                      .vector_index_available = +[] { return true; },
                                      .clock = &clock};
  sources.cloud.stored_jwt = [] { return std::optional<std::string>("bench-token"); };
  sources.cloud.call.resolve_base_url = [](std::string_view b) { return std::string(b); };
  std::mt19937 rng(23);
  struct Asked {
    retrieval::PlannedQuery planned;
    base::SystemTime now;
  };
  std::vector<Asked> asked;
  for (int i = 0; i < kWholeRuns; ++i) {
    const std::int64_t from = (3 + 7 * (i % kWeeks)) * 86400LL;
    retrieval::PlannedQuery p;
    for (int k = 0; k < 6; ++k)
      p.queries.push_back(vocab.words[200 + rng() % 5000] + " " + vocab.words[200 + rng() % 5000] + " update");
    p.question = p.queries.front() + " last week";
    p.cloud_base_url = feed.base();
    p.window = retrieval::plan::ResolvedSpan{stamp(from), stamp(from + 7 * 86400)};
    p.plan = retrieval::plan::StructuredPlan::empty();
    asked.push_back({std::move(p), year_start() + std::chrono::seconds(from + 8 * 86400)});
  }
  for (int i = 0; i < 3; ++i) {  // warm-up
    clock.set(asked[i].now);
    (void)retrieval::execute_rag_retrieval(std::nullopt, asked[i].planned, sources, true, false);
  }
  Latency gathering, multi;
  std::size_t sources_found = 0, facts = 0;
  for (int i = 0; i < kWholeRuns; ++i) {
    const auto& a = asked[static_cast<std::size_t>(i)];
    clock.set(a.now);
    const bool armed = retrieval::activity_retrievers_armed(a.planned, *storage, retrieval::inline_steps());
    const auto request = retrieval::context_request(std::nullopt, a.planned, true, false, armed);
    auto run_multi = [&] {
      const auto t0 = Clock::now();
      (void)retrieval::retrieve_multi_query(request, a.planned.queries, a.planned.question, sources,
                                            retrieval::evidence_limit(a.planned));
      multi.ms.push_back(ms_since(t0));
    };
    auto run_gathering = [&] {
      const auto t0 = Clock::now();
      const auto found = retrieval::execute_rag_retrieval(std::nullopt, a.planned, sources, true, false);
      gathering.ms.push_back(ms_since(t0));
      sources_found += found.size();
      for (const auto& f : found) facts += f.source_type == "PersonalFact";
    };
    if (i % 2 == 0) {
      run_multi();
      run_gathering();
    } else {
      run_gathering();
      run_multi();
    }
  }
  std::printf("\n%-44s %6s %9s %9s\n", "a one-week question, 6 phrasings, limit 40", "runs", "p50 ms", "p95 ms");
  report("retrieve_multi_query alone", multi, "", kNameWidth);
  char note[96];
  std::snprintf(note, sizeof note, "%.1f sources, %.1f of them personal facts", double(sources_found) / kWholeRuns,
                double(facts) / kWholeRuns);
  report("execute_rag_retrieval", gathering, note, kNameWidth);
  std::printf("gathering p50 / multi-query p50 = %.2f (target at most 1.2)\n", gathering.pct(0.5) / multi.pct(0.5));
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int items = argc > 1 ? std::atoi(argv[1]) : 100000;
  ok(storage::register_vector_extension(), "vector extension");
  const char* keep_env = std::getenv("VANTLECOR_SEARCH_BENCH_KEEP");
  const bool keep = keep_env != nullptr && std::string_view(keep_env) == "1";
  const auto file = kDir / ("vault-" + std::to_string(items) + ".db");
  std::error_code ec;
  const bool reuse = keep && std::filesystem::exists(file);
  if (!reuse) std::filesystem::remove_all(kDir, ec);
  std::filesystem::create_directories(kDir);
  storage::DbKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 29 + 3);

  std::mt19937 vocab_rng(99);
  const Vocabulary vocab(vocab_rng);
  Seeded seeded;
  {
    Connection writer = ok(storage::storage_open_encrypted(file, key), "open");
    ok(storage::storage_migrate(writer), "migrate");
    const auto t0 = Clock::now();
    seeded = seed(reuse ? nullptr : &writer, items, vocab);
    if (ok(storage::query_int64(writer, "SELECT COUNT(*) FROM channel_calendar_events"), "count events").value_or(0) == 0)
      seed_time_window_records(writer, vocab);
    std::printf("%s %d items and %zu chunk vectors in %.1f s\n", reuse ? "reused" : "seeded", items,
                seeded.vectors.size(), ms_since(t0) / 1000);
    // The vault as it is once the bit-vector and float-side backfills are done.
    ok(writer.exec("INSERT OR REPLACE INTO sync_state (key, value) VALUES ('bitvec_backfill_cursor', 'done'), "
                   "('floatside_backfill_cursor', 'done')"),
       "cursors");
    if (!reuse) seed_people(writer, vocab);
  }
  auto storage = std::make_shared<storage::Storage>(ok(storage::storage_open_encrypted(file, key), "open"),
                                                    storage::storage_open_read_pool(file, key));
  const char* only = std::getenv("VANTLECOR_RETRIEVAL_BENCH_ONLY");
  if (only != nullptr && std::string_view(only) == "context") {
    note_ranking_cost(storage, vocab);
    context_gathering(storage, vocab);
    if (!keep) std::filesystem::remove_all(kDir, ec);
    return 0;
  }

  // Questions of three mid-frequency words, each with a vector near a cluster centre.
  std::mt19937 rng(11);
  std::vector<std::string> questions;
  std::map<std::string, std::vector<float>> vectors;
  while (questions.size() < kQuestions) {
    std::string q =
        vocab.words[200 + rng() % 5000] + " " + vocab.words[200 + rng() % 5000] + " " + vocab.words[200 + rng() % 5000];
    if (vectors.contains(q)) continue;
    vectors.emplace(q, near_centre(rng, seeded.centres[rng() % kClusters]));
    questions.push_back(std::move(q));
  }
  const retrieval::HybridSources sources{.storage = storage,
                                         .embedder = std::make_shared<SeededQueries>(vectors),
                                         .vector_index_available = +[] { return true; }};

  // One warm-up pass so every side starts with its pages in the cache.
  for (const auto& q : questions) {
    (void)storage::keyword_search(*storage, retrieval::fts_or_query(q), retrieval::fts_trigram_phrase(q), kLimit,
                                  nullptr);
    (void)storage::vector_search(*storage, vectors[q], kLimit, nullptr);
  }

  std::printf("\n%-44s %6s %9s %9s\n", "search (limits 150)", "runs", "p50 ms", "p95 ms");
  Latency keyword, vector, hybrid;
  std::size_t fused = 0, both = 0;
  for (const auto& q : questions) {
    auto t0 = Clock::now();
    ok(storage::keyword_search(*storage, retrieval::fts_or_query(q), retrieval::fts_trigram_phrase(q), kLimit, nullptr),
       "keyword search");
    keyword.ms.push_back(ms_since(t0));
    t0 = Clock::now();
    ok(storage::vector_search(*storage, vectors[q], kLimit, nullptr), "vector search");
    vector.ms.push_back(ms_since(t0));
    t0 = Clock::now();
    const auto found = retrieval::retrieve_local_hybrid(sources, q, std::nullopt, nullptr, kLimit, kLimit);
    hybrid.ms.push_back(ms_since(t0));
    fused += found.size();
    for (const auto& c : found) both += c.hits.size() == 2;
  }
  report("keyword_search alone, k = 150", keyword, "", kNameWidth);
  report("vector_search alone, k = 150", vector, "", kNameWidth);
  char note[96];
  std::snprintf(note, sizeof note, "%.0f candidates a question, %.1f found by both", double(fused) / kQuestions,
                double(both) / kQuestions);
  report("retrieve_local_hybrid, limits 150 and 150", hybrid, note, kNameWidth);
  const double slower = std::max(keyword.pct(0.5), vector.pct(0.5));
  std::printf("hybrid p50 / slower baseline p50 = %.2f (target at most 1.2)\n", hybrid.pct(0.5) / slower);
  content_search(sources, questions, vectors);
  doc_evidence(vocab);
  word_and_person_retrievers(storage, vocab, hybrid.pct(0.5));

  // The time-window retrievers over one-week windows spread across the year, now being mid-year.
  base::ManualClock now(*base::parse_rfc3339("2026-07-01T12:00:00Z"));
  retrieval::StorageSources window_sources{.storage = storage, .clock = &now};
  RefuseFirstStep refuse_cards;
  retrieval::StorageSources segment_sources{.storage = storage, .steps = &refuse_cards, .clock = &now};
  std::vector<std::optional<retrieval::TimeWindow>> weeks;
  for (int w = 0; w < kWeeks; ++w) {
    const std::int64_t from = (3 + 7 * w) * 86400LL;
    weeks.push_back(retrieval::TimeWindow{stamp(from), stamp(from + 7 * 86400)});
  }
  // Probes of eight title words each: frequent words (skipped by the probe) mixed with rare ones.
  std::vector<std::vector<std::string>> probes;
  std::mt19937 probe_rng(3);
  for (int p = 0; p < kWeeks; ++p) {
    std::vector<std::string> keywords;
    for (int k = 0; k < kKeywordsPerProbe; ++k)
      keywords.push_back(k % 2 == 0 ? vocab.words[probe_rng() % 20] : vocab.words[500 + probe_rng() % 5000]);
    probes.push_back(std::move(keywords));
  }
  const std::string since = retrieval::bound_from_now(now, std::chrono::seconds(-15'552'000));
  const std::string until = retrieval::bound_from_now(now, std::chrono::seconds(31'536'000));

  struct Timed {
    const char* name;
    std::function<std::size_t(int)> run;
    Latency latency{};
    std::size_t found = 0;
  };
  std::vector<Timed> timed = {
      {"retrieve_local_calendar", [&](int w) { return retrieval::retrieve_local_calendar(weeks[w], window_sources).size(); }},
      {"retrieve_calendar_by_keyword, 8 keywords",
       [&](int w) { return retrieval::retrieve_calendar_by_keyword(*storage, since, until, probes[w]).size(); }},
      {"retrieve_activity_segments (cards)",
       [&](int w) { return retrieval::retrieve_activity_segments(weeks[w], window_sources).size(); }},
      {"retrieve_activity_segments (segments)",
       [&](int w) {
         refuse_cards.reset();
         return retrieval::retrieve_activity_segments(weeks[w], segment_sources).size();
       }},
      {"retrieve_window_activity", [&](int w) { return retrieval::retrieve_window_activity(weeks[w], window_sources).size(); }},
      {"retrieve_meeting_transcripts (with recent)",
       [&](int w) { return retrieval::retrieve_meeting_transcripts(true, true, weeks[w], window_sources).size(); }},
      {"retrieve_code_repo_today",
       [&](int w) { return retrieval::retrieve_code_repo_today(true, weeks[w], window_sources).size(); }},
      {"retrieve_focus_summary", [&](int w) { return retrieval::retrieve_focus_summary(true, weeks[w], window_sources).size(); }},
  };
  for (auto& t : timed) (void)t.run(0);  // warm-up
  for (int round = 0; round < 2; ++round) {
    for (auto& t : timed) {
      for (int w = 0; w < kWeeks; ++w) {
        const auto t0 = Clock::now();
        t.found += t.run(w);
        t.latency.ms.push_back(ms_since(t0));
      }
    }
  }
  const double hybrid_p50 = hybrid.pct(0.5);
  std::printf("\n%-44s %6s %9s %9s  %s\n", "one-week windows (hybrid p50 as the unit)", "runs", "p50 ms", "p95 ms",
              "ratio to hybrid p50 (target at most 0.3)");
  for (auto& t : timed) {
    char line[96];
    const double ratio = t.latency.pct(0.5) / hybrid_p50;
    std::snprintf(line, sizeof line, "%.3f%s, %.1f candidates a run", ratio, ratio > 0.3 ? " MISSED" : "",
                  double(t.found) / double(t.latency.ms.size()));
    report(t.name, t.latency, line, kNameWidth);
  }
  // The probe's range spans the whole calendar: how much one of its counting statements costs.
  Latency range_count;
  for (int i = 0; i < kWeeks; ++i) {
    const auto t0 = Clock::now();
    ok(storage::count_calendar_events_in_range(*storage, since, until), "range count");
    range_count.ms.push_back(ms_since(t0));
  }
  report("one count over the probe's 545 days", range_count, "", kNameWidth);
  print_plan(*storage, "count calendar events in range", storage::kCalendarRangeCountSql);
  print_plan(*storage, "count calendar keyword hits", storage::kCalendarKeywordHitsSql);

  // Snippets: 150 keyword hits of 20 KB texts, each holding the question's words somewhere.
  std::vector<std::string> texts;
  std::mt19937 text_rng(5);
  const std::string& question = questions.front();
  for (std::uint32_t i = 0; i < kLimit; ++i) {
    std::string text;
    while (text.size() < kLongText) {
      const std::string& w = vocab.draw(text_rng);
      text += text_rng() % 9 == 0 ? std::string(1, static_cast<char>(w[0] - 'a' + 'A')) + w.substr(1) : w;
      text += text_rng() % 14 == 0 ? ". " : " ";
    }
    text.insert(text_rng() % (text.size() - 100), " " + question + " ");
    texts.push_back(std::move(text));
  }
  Latency snippets, lowering;
  std::size_t kept_chars = 0;
  for (int round = 0; round < kSnippetRounds; ++round) {
    auto t0 = Clock::now();
    for (const auto& t : texts) kept_chars += base::char_count(storage::evidence_snippet(t, question, 1500));
    snippets.ms.push_back(ms_since(t0));
    t0 = Clock::now();
    std::size_t lowered = 0;
    for (const auto& t : texts) lowered += unicode_lower_size(t);
    lowering.ms.push_back(ms_since(t0));
    if (lowered == 0) return 1;
  }
  std::printf("\n%-44s %6s %9s %9s\n", "150 texts of 20 KB", "runs", "p50 ms", "p95 ms");
  report("evidence_snippet of each, 1500 characters", snippets, "", kNameWidth);
  report("full Unicode lower-casing of each", lowering, "", kNameWidth);
  std::printf("snippets p50 / lower-casing p50 = %.2f (target at most 2); %.0f characters a snippet\n",
              snippets.pct(0.5) / lowering.pct(0.5), double(kept_chars) / (kSnippetRounds * kLimit));

  // The gate's worst case: ten common words, each in far more than one item in twenty.
  std::string common;
  for (int i = 0; i < 10; ++i) common += (i ? " " : "") + vocab.words[static_cast<std::size_t>(i)];
  std::printf("\n%-44s %6s %9s %9s\n", "ten common words, no anchor", "runs", "p50 ms", "p95 ms");
  Latency gate, keyword_same;
  std::printf("anchor candidates: %zu\n", retrieval::anchor_candidates(common).size());
  for (int round = 0; round < 30; ++round) {
    auto t0 = Clock::now();
    if (!retrieval::content_anchor_gate(*storage, common)) std::printf("unexpected: an anchor was found\n");
    gate.ms.push_back(ms_since(t0));
    t0 = Clock::now();
    ok(storage::keyword_search(*storage, retrieval::fts_or_query(common), retrieval::fts_trigram_phrase(common), kLimit,
                               nullptr),
       "keyword search");
    keyword_same.ms.push_back(ms_since(t0));
  }
  report("content_anchor_gate", gate, "", kNameWidth);
  report("keyword_search of the same question", keyword_same, "", kNameWidth);
  std::printf("gate p50 / keyword_search p50 = %.2f (target at most 1)\n", gate.pct(0.5) / keyword_same.pct(0.5));

  // The planner without models: 1,000 questions through the detector, the plan reader and the
  // window and moment steps.
  const std::array<std::string_view, 5> phrasings = {"what was I doing yesterday at 3pm",
                                                     "what did I do between 2 and 4pm yesterday",
                                                     "summarize my week", "emails from Ana about the budget",
                                                     "what happened this afternoon on the turbine deal"};
  const std::string reply =
      R"({"intent":"semantic","data_types":["email","capture"],"time":{"kind":"named","value":"yesterday",)"
      R"("day_part":"afternoon","at":"15:00"},"focus":"mixed","lang":"en","semantic_subqueries":["budget","turbine deal"]})";
  base::ManualClock planning_clock(*base::parse_rfc3339("2026-03-04T15:30:00Z"));
  std::size_t moments = 0;
  const auto t_plan = Clock::now();
  for (int i = 0; i < 1000; ++i) {
    const std::string question = std::string(phrasings[static_cast<std::size_t>(i) % phrasings.size()]) + " #" +
                                 std::to_string(i);
    const auto detected = retrieval::plan::parse_relative_day_phrase(question, planning_clock);
    auto plan = retrieval::plan::StructuredPlan::parse(reply);
    retrieval::plan::validate_time_spec(plan, question, planning_clock.now());
    moments += retrieval::plan_timing(question, plan, detected, planning_clock.now()).moment.has_value();
  }
  std::printf("\nplanner without models, 1,000 questions: %.2f ms in all (%zu moments)\n", ms_since(t_plan), moments);

  whole_retrieval(storage, vocab);
  rerank_cost(vocab);
  note_ranking_cost(storage, vocab);
  context_gathering(storage, vocab);

  if (!keep) std::filesystem::remove_all(kDir, ec);
  return 0;
}

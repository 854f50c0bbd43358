// Personal facts: the word rule, the word path's choice and order, the comparison by meaning
// (thresholds, the floor from five notes on, the order, the 64 embeddings a call and the vectors
// it stores), and which path a question takes when the model, a read or the comparison fails.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

#include <fmt/format.h>

#include "retrieval/note_ranking.h"
#include "retrieval/personal_facts.h"
#include "storage/embeddings.h"
#include "support/scripted_embedder.h"
#include "window_vault.h"

namespace vantlecor::retrieval {
namespace {

using window_test::must;
using window_test::Step;
using window_test::WindowVault;

// A unit vector whose cosine with the question's (1, 0) is `s`.
embedding::Vector at_similarity(float s) { return {s, std::sqrt(1.0f - s * s)}; }

storage::AssistantNote plain_note(std::int64_t id, std::string content, std::string source = "extracted",
                                  float confidence = 1.0f, std::string reinforced = "2026-03-01T00:00:00Z") {
  storage::AssistantNote n;
  n.id = id;
  n.server_note_id = "n" + std::to_string(id);
  n.content = std::move(content);
  n.category = "fact";
  n.source = std::move(source);
  n.status = "Active";
  n.confidence = confidence;
  n.last_reinforced_at = std::move(reinforced);
  n.created_at = "2026-02-0" + std::to_string(1 + id % 9) + "T08:00:00Z";
  n.updated_at = n.created_at;
  return n;
}

std::vector<std::int64_t> ids_of(const std::vector<storage::AssistantNote>& notes) {
  std::vector<std::int64_t> out;
  for (const auto& n : notes) out.push_back(n.id);
  return out;
}
std::vector<std::int64_t> ids_of(const std::vector<RankedNote>& notes) {
  std::vector<std::int64_t> out;
  for (const auto& n : notes) out.push_back(n.note.id);
  return out;
}

TEST(WordSet, RunsOfThreeBytesWithAsciiLowerCased) {
  const auto words = word_set("Is my LEASE up? lease_renewal 12 123 Émile émile Ünïcode; über-x");
  EXPECT_EQ(words, (std::unordered_set<std::string>{"lease", "renewal", "123", "Émile", "émile", "Ünïcode", "über"}));
  EXPECT_TRUE(word_set("a b, it is my").empty());
  EXPECT_EQ(shared_word_count("LEASE lease Lease é É", word_set("the lease")), 1u);
  EXPECT_EQ(shared_word_count("Émile", word_set("émile")), 0u);
  EXPECT_EQ(shared_word_count("anything", {}), 0u);
}

TEST(WordPath, ChoosesAndOrdersTheNotes) {
  struct Case {
    std::string name;
    std::string question;
    std::vector<storage::AssistantNote> notes;
    std::vector<std::int64_t> chosen;
  };
  std::vector<storage::AssistantNote> fifteen;
  for (int i = 0; i < 15; ++i)
    fifteen.push_back(
        plain_note(i, "lease note", "extracted", 1.0f, "2026-03-" + std::to_string(10 + i) + "T00:00:00Z"));
  const Case cases[] = {
      {"two-letter words are no words", "is it my turn", {plain_note(1, "it is my cat")}, {}},
      {"a stated note with no shared word sorts last",
       "the lease renewal",
       {plain_note(1, "likes tea", "UserStated"), plain_note(2, "the lease ends in May"),
        plain_note(3, "renewal of the lease", "extracted")},
       {3, 2, 1}},
      {"always-kept sources",
       "zebra",
       {plain_note(1, "x", "user_assertion"), plain_note(2, "y", "AccountDerived"), plain_note(3, "z", "userstated")},
       {1, 2}},
      {"then the higher confidence, then the later reinforcement",
       "lease renewal",
       {plain_note(1, "lease renewal", "extracted", 0.6f), plain_note(2, "lease renewal", "extracted", 0.9f),
        plain_note(3, "lease renewal", "extracted", 0.6f, "2026-03-05T00:00:00Z")},
       {2, 3, 1}},
      {"a confidence that is not a number falls to the reinforcement",
       "lease",
       {plain_note(1, "lease", "extracted", std::nanf(""), "2026-03-01T00:00:00Z"),
        plain_note(2, "lease", "extracted", std::nanf(""), "2026-03-02T00:00:00Z")},
       {2, 1}},
      {"fifteen cut to twelve", "lease", fifteen, {14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3}},
      {"case of ASCII letters only",
       "LEASE Émile",
       {plain_note(1, "the lease"), plain_note(2, "for émile"), plain_note(3, "for Émile")},
       {1, 3}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ids_of(notes_by_shared_words(word_set(c.question), c.notes)), c.chosen) << c.name;
}

TEST(NoteSimilarity, CosineOverTheShorterLengthAndZeroForNoLength) {
  const std::vector<float> q{3, 4, 100};
  EXPECT_FLOAT_EQ(note_similarity(q, std::vector<float>{3, 4}), 1.0f);
  EXPECT_FLOAT_EQ(note_similarity(std::vector<float>{1, 0}, std::vector<float>{0, 2}), 0.0f);
  EXPECT_FLOAT_EQ(note_similarity(std::vector<float>{1, 0}, std::vector<float>{-1, 0}), -1.0f);
  EXPECT_EQ(note_similarity(q, std::vector<float>{0, 0, 0}), 0.0f);
  EXPECT_EQ(note_similarity(q, std::vector<float>{}), 0.0f);
  EXPECT_EQ(note_similarity(std::vector<float>{1e-30f}, std::vector<float>{1e-30f}), 0.0f);

  EXPECT_FALSE(relevance_floor(std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
  EXPECT_FLOAT_EQ(*relevance_floor(std::vector<float>{0.5f, 0.1f, 0.3f, 0.2f, 0.4f}), 0.38f);
  EXPECT_FLOAT_EQ(*relevance_floor(std::vector<float>{0.6f, 0.1f, 0.3f, 0.2f, 0.4f, 0.5f}), 0.48f);
}

// A vault of notes and a model that embeds the question "quartz" as (1, 0) and each note as
// scripted.
class NoteRanking : public ::testing::Test {
 protected:
  NoteRanking()
      : embedder([this](std::string_view text) -> base::Result<embedding::Vector> {
          const auto it = answers.find(std::string(text));
          if (it == answers.end()) return base::fail("no vector for " + std::string(text));
          return it->second;
        }) {
    answers["quartz"] = {1.0f, 0.0f};
  }

  // A note with `vector` stored under `version` (none: no stored vector).
  std::int64_t note(const std::string& content, std::optional<embedding::Vector> vector = std::nullopt,
                    const std::string& source = "extracted", const std::string& reinforced = "2026-03-01T00:00:00Z",
                    std::string_view version = storage::kEmbeddingModelVersion) {
    auto conn = v.vault.storage.writer.lock();
    auto stmt = must(storage::Statement::prepare(
        *conn,
        "INSERT INTO assistant_notes (server_note_id, content, category, source, status, confidence, "
        "last_reinforced_at, created_at, updated_at, embedding, embedding_version) "
        "VALUES (?1, ?2, 'fact', ?3, 'Active', 0.8, ?4, '2026-02-01T08:00:00Z', 'x', ?5, ?6)"));
    stmt.bind(1, "n-" + content + "-" + std::to_string(++seq)).bind(2, content).bind(3, source).bind(4, reinforced);
    if (vector) {
      const std::string blob = storage::float_blob(*vector);
      stmt.bind_blob(5, blob.data(), blob.size()).bind(6, version);
    } else {
      stmt.bind_null(5).bind_null(6);
    }
    EXPECT_FALSE(must(stmt.step()));
    return must(storage::query_int64(*conn, "SELECT MAX(id) FROM assistant_notes")).value_or(0);
  }

  std::vector<storage::AssistantNoteWithEmbedding> listed() {
    return must(storage::list_active_notes_with_embeddings(v.vault.storage));
  }
  std::optional<std::vector<RankedNote>> rank(const std::string& question = "quartz") {
    return rank_notes_by_embedding(question, word_set(question), listed(), v.vault.storage, embedder);
  }
  RetrievalSources sources() {
    return {.storage = v.shared_storage(),
            .embedder = std::shared_ptr<embedding::TextEmbedder>(std::shared_ptr<void>(), &embedder),
            .clock = &v.clock,
            .steps = &v.steps};
  }
  // The stored vector's bytes and version of one note.
  std::pair<std::string, std::string> stored(std::int64_t id) {
    auto conn = v.vault.storage.writer.lock();
    auto stmt = must(storage::Statement::prepare(
        *conn, "SELECT embedding, COALESCE(embedding_version, '') FROM assistant_notes WHERE id = ?1"));
    stmt.bind(1, id);
    EXPECT_TRUE(must(stmt.step()));
    return {stmt.column_blob(0), stmt.column_text(1)};
  }

  WindowVault v;
  std::map<std::string, embedding::Vector> answers;
  test::ScriptedEmbedder embedder;
  int seq = 0;
};

TEST_F(NoteRanking, ThresholdsFloorAndOrder) {
  struct Case {
    std::string name;
    std::vector<std::tuple<std::string, float, std::string, std::string>>
        notes;                        // content, similarity, source, reinforced
    std::vector<std::size_t> chosen;  // by insertion position
  };
  const std::string day = "2026-03-01T00:00:00Z";
  const Case cases[] = {
      {"four notes, no floor",
       {{"a", 0.36f, "extracted", day},
        {"b", 0.34f, "extracted", day},
        {"c", 0.31f, "UserStated", day},
        {"d", 0.2f, "extracted", day}},
       {0, 2}},
      {"five notes, the floor 0.38",
       {{"a", 0.1f, "extracted", day},
        {"b", 0.2f, "extracted", day},
        {"c", 0.3f, "UserStated", day},
        {"d", 0.4f, "extracted", day},
        {"e", 0.5f, "extracted", day}},
       {4, 3}},
      {"a shared word keeps a note of similarity 0, after the higher ones",
       {{"the quartz note", 0.0f, "extracted", day}, {"b", 0.9f, "extracted", day}},
       {1, 0}},
      {"equal similarity and words: always-kept first, then the later reinforcement",
       {{"a", 0.6f, "extracted", "2026-03-09T00:00:00Z"},
        {"b", 0.6f, "AccountDerived", day},
        {"c", 0.6f, "extracted", "2026-03-10T00:00:00Z"}},
       {1, 2, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    v.exec("DELETE FROM assistant_notes");
    std::vector<std::int64_t> ids;
    for (const auto& [content, s, source, reinforced] : c.notes)
      ids.push_back(note(content, at_similarity(s), source, reinforced));
    std::vector<std::int64_t> want;
    for (auto i : c.chosen) want.push_back(ids[i]);
    const auto ranked = rank();
    ASSERT_TRUE(ranked);
    EXPECT_EQ(ids_of(*ranked), want);
  }
  EXPECT_TRUE(embedder.embedded().empty()) << "every note had its vector";
}

TEST_F(NoteRanking, SeventyNewNotesAreEmbeddedSixtyFourAtATimeAndStored) {
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 70; ++i) {
    const std::string content = "note " + std::to_string(i);
    answers[content] = at_similarity(0.3f + 0.01f * static_cast<float>(i));
    ids.push_back(note(content, std::nullopt, "extracted", fmt::format("2026-03-01T00:{:02}:00Z", i)));
  }
  const auto first = rank();
  ASSERT_TRUE(first);
  EXPECT_EQ(embedder.embedded().size(), 64u);
  EXPECT_EQ(ids_of(*first), std::vector<std::int64_t>(ids.rbegin(), ids.rbegin() + 12));
  // Newest reinforcement first: the six oldest notes were not reached and score 0.
  const auto [bytes, version] = stored(ids[69]);
  EXPECT_EQ(version, "snowflake-arctic-embed-s@384+title");
  const embedding::Vector expect = at_similarity(0.3f + 0.01f * 69.0f);
  ASSERT_EQ(bytes.size(), 8u);
  for (std::size_t i = 0; i < 2; ++i) {
    std::uint32_t bits = 0;
    for (int b = 3; b >= 0; --b)
      bits = (bits << 8) | static_cast<unsigned char>(bytes[i * 4 + static_cast<std::size_t>(b)]);
    float f;
    std::memcpy(&f, &bits, 4);
    EXPECT_EQ(f, expect[i]) << "little-endian component " << i;
  }
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(stored(ids[static_cast<std::size_t>(i)]).first.empty()) << i;

  const auto second = rank();
  ASSERT_TRUE(second);
  EXPECT_EQ(embedder.embedded().size(), 70u) << "the other six on the next question";
  for (int i = 0; i < 6; ++i) EXPECT_EQ(stored(ids[static_cast<std::size_t>(i)]).first.size(), 8u) << i;
}

TEST_F(NoteRanking, FailuresDegradeNoteByNote) {
  // A vector under another version counts as none and is embedded again.
  const auto old = note("old version", at_similarity(0.1f), "extracted", "2026-03-03T00:00:00Z", "other@384");
  answers["old version"] = at_similarity(0.95f);
  // A note the model cannot embed scores 0 and is warned about.
  const auto failing = note("no vector", std::nullopt, "extracted", "2026-03-02T00:00:00Z");
  // A zero vector from the model gives 0, not a division by zero.
  answers["zero"] = {0.0f, 0.0f};
  const auto zero = note("zero", std::nullopt, "extracted", "2026-03-01T00:00:00Z");
  test::LogCapture log;
  const auto ranked = rank();
  ASSERT_TRUE(ranked);
  ASSERT_EQ(ids_of(*ranked), std::vector<std::int64_t>{old});
  EXPECT_FLOAT_EQ(ranked->front().similarity, 0.95f);
  EXPECT_EQ(stored(old).second, "snowflake-arctic-embed-s@384+title");
  EXPECT_EQ(stored(zero).first.size(), 8u);
  const auto warned = log.find("note embed failed");
  ASSERT_TRUE(warned);
  EXPECT_EQ(warned->level, log::Level::Warn);
  EXPECT_EQ(warned->target, "vantlecor_desktop_lib::commands::inference");
  EXPECT_EQ(warned->fields.at("note_id"), std::to_string(failing));
  EXPECT_EQ(warned->fields.at("error"), "no vector for no vector");

  // A vector that cannot be stored is still used for this question.
  v.exec("DELETE FROM assistant_notes");
  v.exec(
      "CREATE TRIGGER no_vectors BEFORE UPDATE OF embedding ON assistant_notes "
      "BEGIN SELECT RAISE(ABORT, 'read only'); END");
  answers["fresh"] = at_similarity(0.8f);
  const auto fresh = note("fresh");
  const auto kept = rank();
  ASSERT_TRUE(kept);
  EXPECT_EQ(ids_of(*kept), std::vector<std::int64_t>{fresh});
  EXPECT_TRUE(stored(fresh).first.empty());

  // A question the model cannot embed gives nothing.
  EXPECT_FALSE(rank("unknown question"));
}

TEST_F(NoteRanking, PersonalFactsTakeOnePathPerQuestion) {
  const auto stated = note("likes tea", at_similarity(0.1f), "UserStated", "2026-03-01T00:00:00Z");
  const auto lease = note("the lease ends in May", at_similarity(0.2f), "extracted", "2026-03-02T00:00:00Z");
  answers["lease?"] = {1.0f, 0.0f};
  answers["zebra?"] = {1.0f, 0.0f};
  answers["opposite lease"] = {-1.0f, 0.0f};
  auto facts = [&](const std::string& question) {
    std::vector<std::string> out;
    for (const auto& f : personal_facts_for(question, sources()))
      out.push_back(fmt::format("{} {:.2f}", f.content_item_id, f.similarity));
    return out;
  };
  const std::string lease_id = "assistant_note:" + std::to_string(lease);
  const std::string stated_id = "assistant_note:" + std::to_string(stated);

  // By meaning: the stated note is under its threshold and shares no word.
  EXPECT_EQ(facts("lease?"), std::vector<std::string>{lease_id + " 0.20"});
  const ContextSource fact = personal_facts_for("lease?", sources()).front();
  EXPECT_EQ(fact, (ContextSource{.content_item_id = lease_id,
                                 .source_type = "PersonalFact",
                                 .source_id = "",
                                 .title = "personal fact",
                                 .app_name = "",
                                 .timestamp = "2026-02-01T08:00:00Z",
                                 .chunk_text = "the lease ends in May",
                                 .similarity = fact.similarity}));
  // A comparison that keeps nothing gives no facts, although the word path keeps stated notes.
  EXPECT_TRUE(facts("zebra?").empty());
  // A similarity below 0 is shown as 0.
  EXPECT_EQ(facts("opposite lease"), std::vector<std::string>{lease_id + " 0.00"});

  // The word path, at 1.0: a question the model cannot embed, no model files, a failed step.
  const std::vector<std::string> by_words = {lease_id + " 1.00", stated_id + " 1.00"};
  EXPECT_EQ(facts("lease"), by_words);
  embedder.set_files_ready(false);
  EXPECT_EQ(facts("lease?"), by_words);
  embedder.set_files_ready(true);
  for (const Step failed : {Step::Raise, Step::Refuse}) {
    v.steps = test::ScriptedSteps({Step::Run, failed});
    EXPECT_EQ(facts("lease?"), by_words);
  }

  // A listing that fails gives none.
  v.steps = test::ScriptedSteps({Step::Raise});
  EXPECT_TRUE(facts("lease?").empty());
  v.steps = test::ScriptedSteps();
  v.exec("DROP TABLE assistant_notes");
  EXPECT_TRUE(facts("lease?").empty());
}

}  // namespace
}  // namespace vantlecor::retrieval

#include "storage/assistant_notes.h"

#include <cmath>
#include <limits>
#include <regex>

#include <nlohmann/json.hpp>

#include "base/time.h"
#include "content_test_support.h"
#include "storage/embeddings.h"

namespace vantlecor::storage {
namespace {

using test::must;

class AssistantNotesTest : public test::VaultTest {
 protected:
  // A row as given, bypassing the insert.
  void put_note(const std::string& server_id, const std::string& status, const std::string& reinforced,
                const std::string& content = "fact") {
    exec(
        "INSERT INTO assistant_notes (server_note_id, content, category, source, status, last_reinforced_at, "
        "created_at, updated_at) VALUES ('" +
        server_id + "', '" + content + "', 'Other', 'UserStated', '" + status + "', '" + reinforced + "', '" +
        reinforced + "', '" + reinforced + "')");
  }
  static std::vector<std::string> server_ids(const std::vector<AssistantNote>& notes) {
    std::vector<std::string> out;
    for (const auto& n : notes) out.push_back(n.server_note_id);
    return out;
  }
  static std::vector<std::string> server_ids(const std::vector<ActiveNote>& notes) {
    std::vector<std::string> out;
    for (const auto& n : notes) out.push_back(n.server_note_id);
    return out;
  }
  base::ManualClock clock_{base::SystemTime{std::chrono::milliseconds(1767225600250)}};
};

TEST_F(AssistantNotesTest, InsertMintsALocalIdTrimsContentAndLinksTheContactsIdentity) {
  exec("INSERT INTO identities (canonical_name) VALUES ('Ana')");
  exec(
      "INSERT INTO channel_contacts (server_contact_id, identity_id, updated_at) VALUES ('c-ana', 1, 'x'), "
      "('c-none', NULL, 'x')");
  struct Case {
    std::optional<std::string> contact;
    std::string identity;
  };
  const std::vector<Case> cases = {
      {"c-ana", "1"}, {"c-none", "NULL"}, {"c-unknown", "NULL"}, {"", "NULL"}, {std::nullopt, "NULL"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contact.value_or("(absent)"));
    const auto id = must(insert_assistant_note(
        *storage_, {"  likes tea \n", " Preference ", "UserStated", "Active", 0.5f, c.contact}, clock_));
    const std::string where = " FROM assistant_notes WHERE id = " + std::to_string(id);
    EXPECT_EQ(texts("SELECT identity_id" + where), std::vector<std::string>{c.identity});
    EXPECT_EQ(texts("SELECT content || '|' || category || '|' || status" + where),
              std::vector<std::string>{"likes tea| Preference |Active"});
    EXPECT_EQ(texts("SELECT COALESCE(contact_server_id, 'NULL')" + where),
              std::vector<std::string>{c.contact.value_or("NULL")});
    EXPECT_EQ(texts("SELECT last_reinforced_at || created_at || updated_at" + where),
              std::vector<std::string>{"2026-01-01T00:00:00.250+00:002026-01-01T00:00:00.250+00:00"
                                       "2026-01-01T00:00:00.250+00:00"});
    const auto server_id = texts("SELECT server_note_id" + where).at(0);
    EXPECT_TRUE(std::regex_match(server_id, std::regex("local-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                                       "[0-9a-f]{12}")))
        << server_id;
  }
  EXPECT_EQ(number("SELECT COUNT(DISTINCT server_note_id) FROM assistant_notes"), 5);
}

TEST_F(AssistantNotesTest, StatusFilterChoosesRowsAndOrder) {
  put_note("a-old", "Active", "2026-01-01T00:00:00+00:00");
  put_note("a-new", "Active", "2026-01-03T00:00:00+00:00");
  put_note("p-old", "Pending", "2026-01-02T00:00:00+00:00");
  put_note("archived", "Archived", "2026-01-09T00:00:00+00:00");
  struct Case {
    std::optional<std::string> filter;
    std::vector<std::string> ids;
  };
  const std::vector<Case> cases = {
      {std::nullopt, {"p-old", "a-new", "a-old"}},
      {"All", {"p-old", "a-new", "a-old", "archived"}},
      {"all", {}},  // not the keyword: a status nobody has
      {"Archived", {"archived"}},
      {"Active", {"a-new", "a-old"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter.value_or("(absent)"));
    EXPECT_EQ(server_ids(must(list_assistant_notes(*storage_, c.filter))), c.ids);
  }
}

TEST_F(AssistantNotesTest, ActiveNotesClampTheLimitAndMatchTheHint) {
  for (int i = 0; i < 60; ++i)
    put_note("n" + std::to_string(i), "Active", fmt::format("2026-01-01T00:{:02}:00+00:00", i), "filler");
  put_note("cafe-lower", "Active", "2026-02-01T00:00:00+00:00", "Meeting at the café");
  put_note("cafe-upper", "Active", "2026-02-02T00:00:00+00:00", "MEETING AT THE CAFÉ");
  put_note("pct", "Active", "2026-02-03T00:00:00+00:00", "bought 100 apples");
  put_note("pending", "Pending", "2026-03-01T00:00:00+00:00", "café pending");
  struct Case {
    std::optional<std::string> hint;
    std::size_t limit;
    std::vector<std::string> ids;  // empty: only the count is checked
    std::size_t count;
  };
  const std::vector<Case> cases = {
      {std::nullopt, 0, {"pct"}, 1},
      {std::nullopt, 100, {}, 50},
      {" \t ", 3, {"pct", "cafe-upper", "cafe-lower"}, 3},  // blank: no hint
      {" CAFÉ ", 10, {"cafe-lower"}, 1},                    // é folded on our side only
      {"meeting", 10, {"cafe-upper", "cafe-lower"}, 2},     // ASCII folded on both
      {"1_0%apples", 10, {"pct"}, 1},                       // wildcards keep their meaning
      {"nothing like this", 10, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hint.value_or("(absent)") + " / " + std::to_string(c.limit));
    const auto notes = must(query_active_assistant_notes(*storage_, c.hint, c.limit));
    EXPECT_EQ(notes.size(), c.count);
    if (!c.ids.empty()) {
      EXPECT_EQ(server_ids(notes), c.ids);
    }
  }
}

TEST_F(AssistantNotesTest, VectorsComeBackOnlyUnderTheCurrentTag) {
  put_note("current", "Active", "2026-01-05T00:00:00+00:00");
  put_note("six-bytes", "Active", "2026-01-04T00:00:00+00:00");
  put_note("other-model", "Active", "2026-01-03T00:00:00+00:00");
  put_note("no-vector", "Active", "2026-01-02T00:00:00+00:00");
  put_note("pending", "Pending", "2026-01-06T00:00:00+00:00");
  const std::string current(kEmbeddingModelVersion);
  const std::string blob = float_blob(std::vector<float>{1.5f, -2.0f});
  {
    auto guard = storage_->writer.lock();
    auto stmt = must(Statement::prepare(
        *guard, "UPDATE assistant_notes SET embedding = ?1, embedding_version = ?2 WHERE server_note_id = ?3"));
    for (const auto& [id, bytes, tag] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"current", blob, current}, {"six-bytes", blob.substr(0, 6), current}, {"other-model", blob, "old@384"}}) {
      stmt.bind_blob(1, bytes.data(), bytes.size()).bind(2, tag).bind(3, id);
      EXPECT_FALSE(must(stmt.step()));
      ASSERT_TRUE(stmt.reset());
    }
  }
  const auto rows = must(list_active_notes_with_embeddings(*storage_));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].note.server_note_id, "current");
  EXPECT_EQ(rows[0].embedding, (std::vector<float>{1.5f, -2.0f}));
  EXPECT_EQ(rows[1].embedding, (std::vector<float>{1.5f}));
  EXPECT_EQ(rows[2].embedding, std::nullopt);
  EXPECT_EQ(rows[3].embedding, std::nullopt);
}

TEST_F(AssistantNotesTest, UpdateClearsTheVectorOnlyWhenContentIsGiven) {
  const auto id = must(insert_assistant_note(*storage_, {"fact", "Other", "UserStated", "Active", 1.0f, {}}, clock_));
  const std::string where = " FROM assistant_notes WHERE id = " + std::to_string(id);
  const auto set_vector = [&] { exec("UPDATE assistant_notes SET embedding = X'00000000', embedding_version = 'v'"); };
  struct Case {
    std::optional<std::string> content, category;
    std::string expected;  // content|category|has vector
  };
  const std::vector<Case> cases = {
      {std::nullopt, " Health", "fact| Health|1"},
      {" fact ", std::nullopt, "fact| Health|0"},  // unchanged content still drops the vector
      {std::nullopt, std::nullopt, "fact| Health|1"},
      {"new fact", "Person", "new fact|Person|0"},
  };
  for (const auto& c : cases) {
    set_vector();
    clock_.advance(std::chrono::seconds(1));
    ASSERT_TRUE(update_assistant_note(*storage_, id, c.content, c.category, clock_));
    EXPECT_EQ(texts("SELECT content || '|' || category || '|' || (embedding IS NOT NULL AND embedding_version IS NOT "
                    "NULL)" +
                    where),
              std::vector<std::string>{c.expected});
    const std::string now = base::format_rfc3339(clock_.now(), base::Fraction::Auto, base::Zone::Colon);
    EXPECT_EQ(texts("SELECT updated_at || last_reinforced_at || created_at" + where),
              std::vector<std::string>{now + now + "2026-01-01T00:00:00.250+00:00"});
  }
  EXPECT_TRUE(update_assistant_note(*storage_, id + 100, "ghost", std::nullopt, clock_));
}

TEST_F(AssistantNotesTest, ABadRowOrMissingTableFailsWithTheQueryText) {
  put_note("good", "Active", "2026-01-01T00:00:00+00:00");
  exec(
      "INSERT INTO assistant_notes (server_note_id, content, category, source, status, last_reinforced_at, "
      "created_at, updated_at) VALUES ('blob', X'41', 'Other', 'x', 'Active', 'z', 'z', 'z')");
  auto active = query_active_assistant_notes(*storage_, std::nullopt, 10);
  ASSERT_FALSE(active);
  EXPECT_EQ(active.error().message, "collect assistant note rows");
  auto vectors = list_active_notes_with_embeddings(*storage_);
  ASSERT_FALSE(vectors);
  EXPECT_EQ(vectors.error().message, "collect list_active_notes_with_embeddings");

  auto bare = test::unmigrated_storage();
  EXPECT_EQ(list_assistant_notes(*bare, std::nullopt).error().message, "prepare list_assistant_notes");
  EXPECT_EQ(query_active_assistant_notes(*bare, "x", 1).error().message, "prepare query_active_assistant_notes");
  EXPECT_EQ(insert_assistant_note(*bare, {"a", "b", "c", "d", 1.0f, "c1"}).error().message, "insert assistant_note");
  EXPECT_EQ(update_assistant_note(*bare, 1, "a", std::nullopt).error().message, "update assistant_note");
}

TEST_F(AssistantNotesTest, NicknamesResolveFromActiveNotesOfTheRightShape) {
  put_note("curly", "Active", "t", "You refer to Robert Smith as \u201CBob\u201D.");
  put_note("straight", "Active", "t", "You refer to Ann Lee as \"Annie\"  ");
  put_note("cut", "Active", "t", "You refer to Jo as \u201CX\u201D as \u201CY\u201D.");
  put_note("unclosed", "Active", "t", "You refer to Dan Roe as \u201CDanny");
  put_note("pending", "Pending", "t", "You refer to Eve Poe as \u201CEvie\u201D.");
  put_note("lower", "Active", "t", "you refer to Fay Ng as \u201CFaye\u201D.");
  put_note("second", "Active", "t", "You refer to Bobby Tables as \u201CBob\u201D.");
  struct Case {
    const char* nickname;
    std::optional<std::string> want;
  };
  for (const Case& c : std::vector<Case>{{"bob", "Robert Smith"},
                                         {"  BOB ", "Robert Smith"},
                                         {"annie", "Ann Lee"},
                                         {"x\u201D as \u201Cy", "Jo"},
                                         {"y", std::nullopt},
                                         {"danny", std::nullopt},
                                         {"evie", std::nullopt},
                                         {"faye", std::nullopt}}) {
    SCOPED_TRACE(c.nickname);
    EXPECT_EQ(must(resolve_person_nickname(*storage_, c.nickname)), c.want);
  }
  // A blank text runs no query, so even a vault without tables answers nothing.
  auto bare = test::unmigrated_storage();
  EXPECT_EQ(must(resolve_person_nickname(*bare, "   ")), std::nullopt);
  EXPECT_FALSE(resolve_person_nickname(*bare, "bob"));
}

TEST(AssistantNoteJson, WritesSortedKeysAndNullsForMissingValues) {
  const std::vector<ActiveNote> notes = {
      {"local-1", "likes tea", "Preference", "UserStated", 0.5f, "c-1", "2026-01-01T00:00:00+00:00"},
      {"local-2", "x", "Other", "AutoExtracted", std::numeric_limits<float>::quiet_NaN(), std::nullopt, "t"},
  };
  EXPECT_EQ(assistant_note_json(notes).dump(),
            R"([{"category":"Preference","confidence":0.5,"contact_server_id":"c-1","content":"likes tea",)"
            R"("last_reinforced_at":"2026-01-01T00:00:00+00:00","server_note_id":"local-1","source":"UserStated"},)"
            R"({"category":"Other","confidence":null,"contact_server_id":null,"content":"x",)"
            R"("last_reinforced_at":"t","server_note_id":"local-2","source":"AutoExtracted"}])");
  EXPECT_EQ(assistant_note_json({}).dump(), "[]");
}

}  // namespace
}  // namespace vantlecor::storage

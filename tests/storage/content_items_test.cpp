#include <future>
#include <set>

#include "base/hash.h"
#include "base/text.h"
#include "base/time.h"
#include "content_test_support.h"
#include "storage/clock_times.h"
#include "support/log_capture.h"

namespace vantlecor::storage {
namespace {

using test::must;
using ContentItemsTest = test::VaultTest;
using namespace std::chrono_literals;

base::SystemTime at(std::string_view text) { return base::parse_rfc3339(text).value(); }

TEST(SourceTypes, StoredNamesRoundTripExactly) {
  ASSERT_EQ(kSourceTypeNames.size(), 12u);
  for (std::size_t i = 0; i < kSourceTypeNames.size(); ++i) {
    const auto type = static_cast<SourceType>(i);
    EXPECT_EQ(source_type_parse(source_type_name(type)), type);
  }
  EXPECT_EQ(source_type_name(SourceType::ChannelWhatsApp), "ChannelWhatsApp");
  EXPECT_EQ(source_type_name(SourceType::BrainstormSession), "BrainstormSession");
  for (const char* other : {"screencapture", "Document ", " Brief", "", "Note", "SCREENCAPTURE"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(source_type_parse(other));
    EXPECT_FALSE(is_source_type_name(other));
  }
}

TEST(ContentTimestamps, StoredFormUsesColonOffsetAndShortestExactFraction) {
  EXPECT_EQ(content_timestamp_text(at("2025-03-04T09:15:02.250Z")), "2025-03-04T09:15:02.250+00:00");
  EXPECT_EQ(content_timestamp_text(at("2025-03-04T09:15:02Z")), "2025-03-04T09:15:02+00:00");
  EXPECT_EQ(content_timestamp_text(at("2025-03-04T09:15:02.000001Z")), "2025-03-04T09:15:02.000001+00:00");
  EXPECT_EQ(content_timestamp_text(at("2025-03-04T11:15:02.123456789+02:00")), "2025-03-04T09:15:02.123456789+00:00");
}

TEST_F(ContentItemsTest, InsertStoresEveryColumnExactlyAndReadsBack) {
  ContentItem it =
      item(SourceType::MeetingTranscript, "meeting-7", "We agreed at 9:30 AM.", at("2025-03-04T09:15:02.250Z"));
  it.app_name = "Recorder";
  it.title = "Weekly";
  it.source_metadata = base::Json{{"speakers", {"Ana", "Bo"}}, {"duration", 61}};
  const std::string id = insert(it);

  ASSERT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '7') << "version 7";
  EXPECT_EQ(base::to_lower(id), id);
  EXPECT_EQ(
      texts("SELECT source_type || '|' || source_id || '|' || timestamp || '|' || app_name || '|' || title || '|' || "
            "source_metadata || '|' || hash_for_dedup || '|' || (last_embedded_at IS NULL) FROM content_items WHERE id "
            "= '" +
            id + "'"),
      std::vector<std::string>{"MeetingTranscript|meeting-7|2025-03-04T09:15:02.250+00:00|Recorder|Weekly|"
                               "{\"duration\":61,\"speakers\":[\"Ana\",\"Bo\"]}|" +
                               base::sha256_hex("We agreed at <t>.") + "|1"});

  auto back = must(content_item_by_id(*storage_, id));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->source_type, it.source_type);
  EXPECT_EQ(back->source_id, it.source_id);
  EXPECT_EQ(back->timestamp, it.timestamp);
  EXPECT_EQ(back->app_name, it.app_name);
  EXPECT_EQ(back->title, it.title);
  EXPECT_EQ(back->text_content, it.text_content);
  EXPECT_EQ(back->source_metadata, it.source_metadata);

  EXPECT_FALSE(must(content_item_by_id(*storage_, "0190f5a2-7c1e-7a3b-9c4d-5e6f708192a3")));
  EXPECT_EQ(must(count_content_items(*storage_)), 1u);
}

TEST_F(ContentItemsTest, IdsIncreaseInCreationOrder) {
  std::string previous;
  for (int i = 0; i < 20; ++i) {
    const std::string id = insert(item(SourceType::Document, "doc", "text " + std::to_string(i)));
    EXPECT_GT(id, previous);
    previous = id;
  }
}

TEST_F(ContentItemsTest, DeduplicationIsScopedByTextTypeAndSource) {
  struct Case {
    const char* name;
    ContentItem second;
    bool same;
  };
  const ContentItem first = item(SourceType::ScreenCapture, "win-1", "Inbox Updated 9:41");
  ContentItem retitled = first;
  retitled.title = "other title";
  retitled.timestamp += 1h;
  const Case cases[] = {
      {"only a clock time differs", item(SourceType::ScreenCapture, "win-1", "Inbox Updated 10:02"), true},
      {"title and time differ", retitled, true},
      {"another source id", item(SourceType::ScreenCapture, "win-2", "Inbox Updated 9:41"), false},
      {"another source type", item(SourceType::Document, "win-1", "Inbox Updated 9:41"), false},
      {"text differs", item(SourceType::ScreenCapture, "win-1", "Inbox updated 9:41"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM content_items");
    const std::string a = insert(first);
    const std::string b = insert(c.second);
    EXPECT_EQ(a == b, c.same);
    EXPECT_EQ(must(count_content_items(*storage_)), c.same ? 1u : 2u);
  }
}

TEST_F(ContentItemsTest, DuplicateRowIdIsReturnedAsUuidOrRefused) {
  const std::string hash = dedup_hash("same text");
  exec(
      "INSERT INTO content_items (id, source_type, source_id, timestamp, text_content, source_metadata, "
      "hash_for_dedup) "
      "VALUES ('0190F5A2-7C1E-7A3B-9C4D-5E6F708192A3', 'Document', 'upper', '2025-01-01T00:00:00+00:00', 'same text', "
      "'{}', '" +
      hash + "'), ('row-7', 'Document', 'broken', '2025-01-01T00:00:00+00:00', 'same text', '{}', '" + hash + "')");
  EXPECT_EQ(insert(item(SourceType::Document, "upper", "same text")), "0190f5a2-7c1e-7a3b-9c4d-5e6f708192a3");
  auto broken = insert_content_item(*storage_, item(SourceType::Document, "broken", "same text"));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message, "invalid UUID in existing row");
  EXPECT_NE(broken.error().cause, nullptr);
  EXPECT_EQ(number("SELECT COUNT(*) FROM content_items"), 2);
}

TEST_F(ContentItemsTest, ScrollbackSupersedeRules) {
  struct Case {
    const char* name;
    SourceType type;
    const char* previous;
    const char* next;
    bool previous_stays;
  };
  const Case cases[] = {
      {"capture extends the previous one", SourceType::ScreenCapture, "abc", "abc def", false},
      {"previous text in the middle", SourceType::ScreenCapture, "line two\nline three",
       "line one\nline two\nline three\nfour", false},
      {"previous is only white space", SourceType::ScreenCapture, " \n\u3000", "x \n\u3000 y", true},
      {"previous differs by a clock time", SourceType::ScreenCapture, "Updated 9:41", "Updated 10:02 and more", true},
      {"containment is case-sensitive", SourceType::ScreenCapture, "ABC", "abc def", true},
      {"documents never supersede", SourceType::Document, "abc", "abc def", true},
      {"channel messages never supersede", SourceType::ChannelSlack, "abc", "abc def", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec(
        "DELETE FROM content_items; DELETE FROM content_embedding_chunks; DELETE FROM content_embeddings; "
        "DELETE FROM content_embeddings_bits; DELETE FROM content_embeddings_float;");
    const std::string prev = insert(item(c.type, "src", c.previous));
    ASSERT_EQ(must(store_item_embeddings(*storage_, prev, chunks({0, 1}))), 2u);
    const std::string next = insert(item(c.type, "src", c.next, base::SystemTime{} + 1767225660s));
    EXPECT_NE(prev, next);
    EXPECT_EQ(must(content_item_by_id(*storage_, prev)).has_value(), c.previous_stays);
    const std::int64_t kept = c.previous_stays ? 2 : 0;
    EXPECT_EQ(embedding_rows(prev), (EmbeddingRows{kept, kept, kept, kept}));
    EXPECT_EQ(vector_rows(), 3 * kept) << "vectors of a superseded capture are gone";
    EXPECT_TRUE(must(content_item_by_id(*storage_, next)));
  }
}

TEST_F(ContentItemsTest, SupersedeComparesWithTheNewestCaptureOfTheSameSource) {
  const std::string older = insert(item(SourceType::ScreenCapture, "win", "alpha", at("2025-01-01T10:00:00Z")));
  const std::string newer = insert(item(SourceType::ScreenCapture, "win", "beta", at("2025-01-01T11:00:00Z")));
  const std::string other =
      insert(item(SourceType::ScreenCapture, "other-win", "alpha beta", at("2025-01-01T12:00:00Z")));
  insert(item(SourceType::ScreenCapture, "win", "alpha beta gamma", at("2025-01-01T12:00:00Z")));
  EXPECT_TRUE(must(content_item_by_id(*storage_, older))) << "only the newest capture is compared";
  EXPECT_FALSE(must(content_item_by_id(*storage_, newer)));
  EXPECT_TRUE(must(content_item_by_id(*storage_, other)));
}

TEST_F(ContentItemsTest, FailedInsertAfterSupersedeKeepsThePreviousCapture) {
  const std::string prev = insert(item(SourceType::ScreenCapture, "win", "abc"));
  ASSERT_EQ(must(store_item_embeddings(*storage_, prev, chunks({0, 1, 2}))), 3u);
  exec(
      "CREATE TEMP TRIGGER refuse_boom BEFORE INSERT ON main.content_items WHEN NEW.text_content LIKE '%boom%' "
      "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;");
  auto r =
      insert_content_item(*storage_, item(SourceType::ScreenCapture, "win", "abc boom", at("2026-02-01T00:00:00Z")));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().chain(), "failed to insert content item: refused by test");
  EXPECT_TRUE(must(content_item_by_id(*storage_, prev)));
  EXPECT_EQ(embedding_rows(prev), (EmbeddingRows{3, 3, 3, 3}));
  EXPECT_EQ(must(count_content_items(*storage_)), 1u);
  // The writer is usable afterwards.
  exec("DROP TRIGGER refuse_boom");
  insert(item(SourceType::ScreenCapture, "win", "abc boom", at("2026-02-01T00:00:00Z")));
  EXPECT_FALSE(must(content_item_by_id(*storage_, prev)));
}

TEST_F(ContentItemsTest, UnreadableStoredValuesReadLeniently) {
  exec(
      "INSERT INTO content_items (id, source_type, source_id, timestamp, text_content, source_metadata, "
      "hash_for_dedup) VALUES "
      "('id-odd', 'Hologram', 's', 'yesterday', 't', '{not json', 'h'), "
      "('id-spaced', 'Brief', 's', '2025-03-04 11:15:02.5+02:00', 't', '[1,2]', 'h')");
  base::ManualClock clock(at("2026-05-06T07:08:09.5Z"));
  vantlecor::test::LogCapture logs;
  auto odd = must(content_item_by_id(*storage_, "id-odd", clock));
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->source_type, SourceType::ScreenCapture);
  EXPECT_EQ(odd->timestamp, clock.now());
  EXPECT_EQ(odd->source_metadata, base::Json::object());
  int warnings = 0;
  for (const auto& e : logs.events()) {
    if (e.level != log::Level::Warn) continue;
    ++warnings;
    EXPECT_EQ(e.target, kStorageTarget);
    EXPECT_EQ(e.fields.at("id"), "id-odd") << e.message;
  }
  EXPECT_EQ(warnings, 3);

  logs.clear();
  auto spaced = must(content_item_by_id(*storage_, "id-spaced", clock));
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->source_type, SourceType::Brief);
  EXPECT_EQ(spaced->timestamp, at("2025-03-04T09:15:02.5Z"));
  EXPECT_EQ(spaced->source_metadata, base::Json::array({1, 2}));
  EXPECT_TRUE(logs.events().empty());
}

TEST_F(ContentItemsTest, RecentListFiltersSortsAndClampsItsLimit) {
  for (int i = 0; i < 120; ++i) {
    ContentItem it = item(SourceType::Document, "doc-" + std::to_string(i), "text " + std::to_string(i),
                          at("2025-01-01T00:00:00Z") + std::chrono::minutes(i));
    if (i % 2 == 0) it.title = "t" + std::to_string(i);
    insert(it);
  }
  insert(item(SourceType::Brief, "brief", "brief text", at("2030-01-01T00:00:00Z")));

  struct Case {
    std::uint32_t limit;
    std::size_t rows;
  };
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{7, 7}, Case{100, 100}, Case{500, 100}}) {
    SCOPED_TRACE(c.limit);
    EXPECT_EQ(must(list_recent_content_items(*storage_, "Document", "2025-01-01T00:00:00+00:00", c.limit)).size(),
              c.rows);
  }
  auto recent = must(list_recent_content_items(*storage_, "Document", "2025-01-01T01:57:00+00:00", 10));
  ASSERT_EQ(recent.size(), 3u);
  EXPECT_EQ(recent[0].source_id, "doc-119");
  EXPECT_EQ(recent[0].title, std::nullopt);
  EXPECT_EQ(recent[0].timestamp, "2025-01-01T01:59:00+00:00");
  EXPECT_EQ(recent[1].title, "t118");
  EXPECT_EQ(recent[2].source_id, "doc-117") << "the since bound is inclusive";
  EXPECT_TRUE(must(list_recent_content_items(*storage_, "Document' OR '1'='1", "", 10)).empty());
}

TEST_F(ContentItemsTest, LatestDocumentTimestamp) {
  auto latest = [&](const std::string& source) { return latest_timestamp_for_source(storage_, source).get(); };
  EXPECT_EQ(must(latest("report.pdf")), std::nullopt);
  insert(item(SourceType::Document, "report.pdf", "v1", at("2025-01-01T00:00:00Z")));
  insert(item(SourceType::Document, "report.pdf", "v2", at("2025-02-01T00:00:00.5Z")));
  insert(item(SourceType::ScreenCapture, "report.pdf", "seen", at("2026-01-01T00:00:00Z")));
  EXPECT_EQ(must(latest("report.pdf")), at("2025-02-01T00:00:00.5Z"));

  exec(
      "INSERT INTO content_items (id, source_type, source_id, timestamp, text_content, source_metadata, "
      "hash_for_dedup) "
      "VALUES ('x', 'Document', 'odd.pdf', 'not a time', 't', '{}', 'h')");
  vantlecor::test::LogCapture logs;
  EXPECT_EQ(must(latest("odd.pdf")), std::nullopt);
  const auto events = logs.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, log::Level::Warn);
  EXPECT_EQ(events[0].fields.at("source_id"), "odd.pdf");
}

TEST_F(ContentItemsTest, DeleteBySourceIdRemovesEveryTypeWithEmbeddingsAndReferences) {
  const std::string a = insert(item(SourceType::ChannelEmail, "thread-1", "first mail"));
  const std::string b = insert(item(SourceType::Document, "thread-1", "same source, other type"));
  const std::string keep = insert(item(SourceType::ChannelEmail, "thread-2", "other thread"));
  for (const auto& id : {a, b, keep}) ASSERT_EQ(must(store_item_embeddings(*storage_, id, chunks({0, 1}))), 2u);
  exec("INSERT INTO channel_messages_index (content_item_id, server_id, channel_type, received_at) VALUES ('" + a +
       "', 'srv-1', 'email', '2025-01-01T00:00:00Z'), ('" + keep + "', 'srv-2', 'email', '2025-01-01T00:00:00Z')");

  EXPECT_EQ(must(delete_by_source_id(*storage_, "no-such-source")), 0u);
  EXPECT_EQ(must(count_content_items(*storage_)), 3u);

  EXPECT_EQ(must(delete_by_source_id(*storage_, "thread-1")), 2u);
  EXPECT_EQ(texts("SELECT id FROM content_items"), std::vector<std::string>{keep});
  EXPECT_EQ(embedding_rows(a), (EmbeddingRows{0, 0, 0, 0}));
  EXPECT_EQ(embedding_rows(b), (EmbeddingRows{0, 0, 0, 0}));
  EXPECT_EQ(embedding_rows(keep), (EmbeddingRows{2, 2, 2, 2}));
  EXPECT_EQ(vector_rows(), 6);
  EXPECT_EQ(texts("SELECT server_id FROM channel_messages_index"), std::vector<std::string>{"srv-2"});
  EXPECT_EQ(number("SELECT COUNT(*) FROM content_items_fts WHERE content_items_fts MATCH 'mail'"), 0);
}

TEST_F(ContentItemsTest, DeleteBySourceIdReportsAFailedEmbeddingDeleteAndChangesNothing) {
  const std::string a = insert(item(SourceType::Document, "doc", "text"));
  ASSERT_EQ(must(store_item_embeddings(*storage_, a, chunks({0}))), 1u);
  exec(
      "CREATE TEMP TRIGGER keep_chunks BEFORE DELETE ON main.content_embedding_chunks "
      "BEGIN SELECT RAISE(ABORT, 'chunks pinned'); END;");
  auto r = delete_by_source_id(*storage_, "doc");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().chain(), "cascade chunk delete failed: chunks pinned");
  EXPECT_TRUE(must(content_item_by_id(*storage_, a)));
  EXPECT_EQ(embedding_rows(a), (EmbeddingRows{1, 1, 1, 1}));
}

TEST_F(ContentItemsTest, SyncStateGet) {
  EXPECT_EQ(must(sync_state_get(*storage_, "missing-key")), std::nullopt);
  exec(
      "INSERT INTO sync_state (key, value) VALUES ('cursor', '42') ON CONFLICT(key) DO UPDATE SET value = "
      "excluded.value");
  EXPECT_EQ(must(sync_state_get(*storage_, "cursor")), "42");
  EXPECT_EQ(must(sync_state_get(*storage_, "bitvec_backfill_cursor")), "0");
}

TEST_F(ContentItemsTest, PoisonedConnectionsFailOnlyTheOperation) {
  const std::string id = insert(item(SourceType::Document, "doc", "text"));
  storage_->writer.poison();
  const std::string writer_error = "lock poisoned: poisoned lock: another task failed inside";
  auto message = [](const auto& r) { return r ? std::string("succeeded") : r.error().message; };
  EXPECT_EQ(message(insert_content_item(*storage_, item(SourceType::Document, "doc", "other"))), writer_error);
  EXPECT_EQ(message(delete_by_source_id(*storage_, "doc")), writer_error);
  EXPECT_EQ(message(store_item_embeddings(*storage_, id, chunks({0}))), writer_error);
  EXPECT_EQ(message(mark_content_item_embedded(*storage_, id)), writer_error);
  // Reads use the pool and still work.
  EXPECT_EQ(must(count_content_items(*storage_)), 1u);

  for (auto& reader : storage_->readers) reader->poison();
  const std::string reader_error = "reader lock poisoned: poisoned lock: another task failed inside";
  EXPECT_EQ(message(content_item_by_id(*storage_, id)), reader_error);
  EXPECT_EQ(message(count_content_items(*storage_)), reader_error);
  EXPECT_EQ(message(list_recent_content_items(*storage_, "Document", "", 5)), reader_error);
  EXPECT_EQ(message(sync_state_get(*storage_, "k")), reader_error);
  EXPECT_EQ(message(latest_timestamp_for_source(storage_, "doc").get()), reader_error);
  EXPECT_EQ(message(is_content_item_embedded(*storage_, id)), reader_error);
  EXPECT_EQ(message(has_embedding_chunks(storage_, id).get()), reader_error);
}

TEST_F(ContentItemsTest, ConcurrentInsertsOfOneItemStoreItOnce) {
  std::vector<std::future<base::Result<std::string>>> results;
  for (int i = 0; i < 8; ++i) {
    results.push_back(std::async(std::launch::async, [this, i] {
      return insert_content_item(*storage_,
                                 item(SourceType::Document, "doc", "the same text at 9:0" + std::to_string(i)));
    }));
  }
  std::set<std::string> ids;
  for (auto& r : results) ids.insert(must(r.get()));
  EXPECT_EQ(ids.size(), 1u);
  EXPECT_EQ(must(count_content_items(*storage_)), 1u);
}

}  // namespace
}  // namespace vantlecor::storage

#include <fmt/format.h>

#include "content_test_support.h"
#include "storage/unembedded_items.h"
#include "support/log_capture.h"

namespace vantlecor::storage {
namespace {

using test::Item;
using test::must;
using UnembeddedItemsTest = test::VaultTest;

// The ids of a batch, sorted: the query sets no order.
std::vector<std::string> sorted_ids(const std::vector<UnembeddedItem>& items) {
  auto out = test::ids_of(items);
  std::ranges::sort(out);
  return out;
}

TEST_F(UnembeddedItemsTest, ReturnsOnlyUnstampedItemsUpToTheLimit) {
  EXPECT_TRUE(must(find_unembedded_items(*storage_, 50)).empty());

  for (int i = 0; i < 51; ++i) put({.id = fmt::format("item-{:02}", i), .text = "t"});
  for (std::int64_t limit : {0, 1, 49, 50, 51, 52}) {
    SCOPED_TRACE(limit);
    EXPECT_EQ(must(find_unembedded_items(*storage_, limit)).size(), std::min<std::size_t>(limit, 51));
  }
  exec("UPDATE content_items SET last_embedded_at = '' WHERE id = 'item-00'");
  exec("UPDATE content_items SET last_embedded_at = '2026-01-01T00:00:00Z' WHERE id != 'item-50' AND id != 'item-00'");
  EXPECT_EQ(sorted_ids(must(find_unembedded_items(*storage_, 50))), std::vector<std::string>{"item-50"});
}

TEST_F(UnembeddedItemsTest, ReadsEveryColumnAsStoredText) {
  put({.id = "full",
       .source_type = "Document",
       .source_id = "/a.md",
       .timestamp = "2026-02-02T02:02:02+00:00",
       .title = "A",
       .text = "alpha",
       .app_name = "Editor",
       .metadata = R"({"k":1})"});
  put({.id = "bare", .source_id = "b", .text = "beta"});
  exec("UPDATE content_items SET source_metadata = x'7b7d' WHERE id = 'bare'");  // a blob holding "{}"

  const auto items = must(find_unembedded_items(*storage_, 50));
  ASSERT_EQ(items.size(), 2u);
  const auto& full = items[0].id == "full" ? items[0] : items[1];
  const auto& bare = items[0].id == "full" ? items[1] : items[0];
  EXPECT_EQ(full, (UnembeddedItem{"full", "Document", "/a.md", "2026-02-02T02:02:02+00:00", "Editor", "A", "alpha",
                                  R"({"k":1})"}));
  EXPECT_EQ(bare, (UnembeddedItem{"bare", "Document", "b", "2026-01-01T00:00:00Z", std::nullopt, std::nullopt, "beta",
                                  "{}"}));
}

// One bad row must not fail the batch: the drain would meet it again on every cycle.
TEST_F(UnembeddedItemsTest, RowsThatCannotBeReadDoNotHoldBackTheBatch) {
  // Loosen the stored schema so the test can store what an older or damaged vault may hold.
  const std::int64_t version = number("PRAGMA schema_version");
  exec(
      "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = replace(sql, 'text_content TEXT NOT NULL', "
      "'text_content TEXT') WHERE name = 'content_items'; PRAGMA writable_schema = OFF; PRAGMA schema_version = " +
      std::to_string(version + 1));
  put({.id = "good", .text = "fine"});
  exec(
      "INSERT INTO content_items (id, source_type, source_id, timestamp, text_content, source_metadata, "
      "hash_for_dedup) VALUES (NULL, 'Document', 's', 't', 'no id', '{}', 'h1'), "
      "('no-text', 'Document', 's', 't', NULL, '{}', 'h2')");
  ASSERT_EQ(number("SELECT COUNT(*) FROM content_items"), 3);

  vantlecor::test::LogCapture logs;
  EXPECT_EQ(sorted_ids(must(find_unembedded_items(*storage_, 50))), std::vector<std::string>{"good"});
  ASSERT_EQ(logs.count("find_unembedded_items: skipping unreadable row"), 1);
  const auto warning = *logs.find("find_unembedded_items: skipping unreadable row");
  EXPECT_EQ(warning.level, log::Level::Warn);
  EXPECT_EQ(warning.fields.at("id"), "no-text");
  EXPECT_EQ(warning.fields.at("error"), "NULL value at index 6");
}

TEST_F(UnembeddedItemsTest, FailuresCarryTheQueryTexts) {
  auto broken = test::unmigrated_storage();
  auto unprepared = find_unembedded_items(*broken, 50);
  ASSERT_FALSE(unprepared);
  EXPECT_EQ(unprepared.error().message, "failed to prepare find_unembedded_items query");

  for (int i = 0; i < 3; ++i) put({.id = fmt::format("item-{}", i), .text = "t"});
  {
    test::InterruptAfter interrupt(connections(), 0);
    auto unstarted = find_unembedded_items(*storage_, 50);
    ASSERT_FALSE(unstarted);
    EXPECT_EQ(unstarted.error().message, "failed to query unembedded items");
  }
  bool failed_midway = false;
  for (int budget = 1; budget < 2000 && !failed_midway; ++budget) {
    test::InterruptAfter interrupt(connections(), budget);
    auto r = find_unembedded_items(*storage_, 50);
    if (r) break;
    failed_midway = r.error().message == "failed to collect unembedded items";
  }
  EXPECT_TRUE(failed_midway);

  for (auto& reader : storage_->readers) reader->poison();
  auto poisoned = find_unembedded_items(*storage_, 50);
  ASSERT_FALSE(poisoned);
  EXPECT_EQ(poisoned.error().message, "reader lock poisoned: poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace vantlecor::storage

#include <fmt/format.h>

#include <algorithm>

#include "base/time.h"
#include "content_test_support.h"
#include "storage/content_windows.h"
#include "support/log_capture.h"

namespace vantlecor::storage {
namespace {

using test::ids_of;
using test::Item;
using test::must;
using test::SqlTrace;
using ContentWindowsTest = test::VaultTest;

constexpr const char* kPoisonedWriter = "lock poisoned: poisoned lock: another task failed inside";

// 2026-03-01 10:MM:SS in the stored form.
std::string at_minute(int minute, int second = 0) {
  return fmt::format("2026-03-01T10:{:02}:{:02}+00:00", minute, second);
}

Item capture_row(std::string id, std::string timestamp, std::string text,
                 std::optional<std::string> app = std::nullopt) {
  return {.id = std::move(id),
          .source_type = "ScreenCapture",
          .timestamp = std::move(timestamp),
          .text = std::move(text),
          .app_name = std::move(app)};
}

// The traced run of the statement that reads content_items under the alias ci.
SqlTrace::Run listing_run(const SqlTrace& trace) {
  for (const auto& run : trace.runs()) {
    if (run.sql.find("content_items ci") != std::string::npos) return run;
  }
  ADD_FAILURE() << "listing statement not run";
  return {};
}

TEST_F(ContentWindowsTest, WindowListingKeepsInclusiveBoundsMinimumCharactersAndNewestFirst) {
  const std::string text80 = test::repeat("a", 80);
  put(capture_row("before-start", at_minute(9, 59), text80));
  put(capture_row("at-start", at_minute(10), text80));
  put(capture_row("chars-79", at_minute(12), test::repeat("a", 79)));
  put(capture_row("multibyte-79", at_minute(13), test::repeat("é", 79)));  // 158 bytes, still too short
  put(capture_row("multibyte-80", at_minute(14), test::repeat("é", 80)));
  put({.id = "document", .source_type = "Document", .timestamp = at_minute(15), .title = "Plan", .text = text80});
  put(capture_row("at-end", at_minute(20), text80, "Editor.exe"));
  put(capture_row("after-end", at_minute(20, 1), text80));

  auto all = must(list_content_items_in_window(*storage_, at_minute(10), at_minute(20), std::nullopt, {}));
  EXPECT_EQ(ids_of(all), (std::vector<std::string>{"at-end", "document", "multibyte-80", "at-start"}));
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0], (WindowedContentItem{"at-end", "ScreenCapture", "Editor.exe", "", at_minute(20), text80}));
  EXPECT_EQ(all[1], (WindowedContentItem{"document", "Document", "", "Plan", at_minute(15), text80}));

  EXPECT_EQ(ids_of(must(list_content_items_in_window(*storage_, at_minute(10), at_minute(20), "ScreenCapture", {}))),
            (std::vector<std::string>{"at-end", "multibyte-80", "at-start"}));
  EXPECT_TRUE(must(list_content_items_in_window(*storage_, at_minute(20), at_minute(10), std::nullopt, {})).empty());
}

TEST_F(ContentWindowsTest, WindowListingReturnsTheFortyNewest) {
  for (int stored : {39, 40, 41}) {
    SCOPED_TRACE(stored);
    exec("DELETE FROM content_items");
    for (int i = 0; i < stored; ++i)
      put(capture_row(fmt::format("item-{:02}", i), at_minute(i), test::repeat("b", 80)));
    auto rows = must(list_content_items_in_window(*storage_, at_minute(0), at_minute(59), std::nullopt, {}));
    ASSERT_EQ(rows.size(), std::min(stored, 40));
    EXPECT_EQ(rows.front().id, fmt::format("item-{:02}", stored - 1));
    EXPECT_EQ(rows.back().id, stored > 40 ? "item-01" : "item-00");
    EXPECT_TRUE(std::ranges::is_sorted(rows, std::greater<>{}, &WindowedContentItem::timestamp));
  }
}

// Excluded names are bound lower-cased and compared with SQLite's lower(), which folds ASCII
// letters only: a stored "ÉDITEUR" is not the excluded "éditeur".
TEST_F(ContentWindowsTest, ExcludedApplicationsAreBoundLowerCasedAndNeverDropItemsWithoutOne) {
  const std::string text = test::repeat("c", 80);
  put(capture_row("caps", at_minute(1), text, "CODE.EXE"));
  put(capture_row("notes", at_minute(2), text, "notes.exe"));
  put(capture_row("no-app", at_minute(3), text));
  put(capture_row("empty-app", at_minute(4), text, ""));
  put(capture_row("accent-caps", at_minute(5), text, "ÉDITEUR"));
  put(capture_row("accent-lower", at_minute(6), text, "éditeur"));

  struct Case {
    std::vector<std::string> excluded;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{}, {"accent-lower", "accent-caps", "empty-app", "no-app", "notes", "caps"}},
      {{"Code.Exe"}, {"accent-lower", "accent-caps", "empty-app", "no-app", "notes"}},
      {{"ÉDITEUR"}, {"accent-caps", "empty-app", "no-app", "notes", "caps"}},
      {{""}, {"accent-lower", "accent-caps", "no-app", "notes", "caps"}},
      {{"NOTES.exe", "code.exe", "other.exe"}, {"accent-lower", "accent-caps", "empty-app", "no-app"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("excluded: {}", fmt::join(c.excluded, ",")));
    SqlTrace trace(connections());
    EXPECT_EQ(
        ids_of(must(list_content_items_in_window(*storage_, at_minute(0), at_minute(59), std::nullopt, c.excluded))),
        c.expected);
    const auto run = listing_run(trace);
    EXPECT_EQ(run.sql.find("app_name IS NULL") == std::string::npos, c.excluded.empty()) << run.sql;
    if (c.excluded.size() == 3) {
      EXPECT_NE(run.sql.find("NOT IN (?,?,?))"), std::string::npos) << run.sql;
      EXPECT_NE(run.expanded.find("NOT IN ('notes.exe','code.exe','other.exe'))"), std::string::npos) << run.expanded;
    }
  }
}

TEST_F(ContentWindowsTest, WindowListingFailsWholeOnAnUnreadableRowAndOnAPoisonedWriter) {
  put(capture_row("good", at_minute(1), test::repeat("d", 80)));
  exec(
      "INSERT INTO content_items (id, source_type, source_id, timestamp, text_content, source_metadata, "
      "hash_for_dedup) VALUES ('blob', 'ScreenCapture', 's', '" +
      at_minute(2) + "', CAST('" + test::repeat("d", 80) + "' AS BLOB), '{}', 'h')");
  auto unreadable = list_content_items_in_window(*storage_, at_minute(0), at_minute(59), std::nullopt, {});
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().message, "read windowed content item row");

  auto broken = test::unmigrated_storage();
  auto unprepared = list_content_items_in_window(*broken, at_minute(0), at_minute(59), std::nullopt, {});
  ASSERT_FALSE(unprepared);
  EXPECT_EQ(unprepared.error().message, "prepare list_content_items_in_window");

  exec("DELETE FROM content_items WHERE id = 'blob'");
  put(capture_row("second", at_minute(3), test::repeat("d", 80)));
  {
    test::InterruptAfter interrupt(connections(), 0);
    auto unstarted = list_content_items_in_window(*storage_, at_minute(0), at_minute(59), std::nullopt, {});
    ASSERT_FALSE(unstarted);
    EXPECT_EQ(unstarted.error().message, "query list_content_items_in_window");
  }
  // A step that fails after the first row drops the rows read so far.
  bool failed_midway = false;
  for (int budget = 1; budget < 2000 && !failed_midway; ++budget) {
    test::InterruptAfter interrupt(connections(), budget);
    auto r = list_content_items_in_window(*storage_, at_minute(0), at_minute(59), std::nullopt, {});
    if (r) break;
    failed_midway = r.error().message == "read windowed content item row";
  }
  EXPECT_TRUE(failed_midway);

  storage_->writer.poison();
  auto poisoned = list_content_items_in_window(*storage_, at_minute(0), at_minute(59), std::nullopt, {});
  ASSERT_FALSE(poisoned);
  EXPECT_EQ(poisoned.error().message, kPoisonedWriter);
}

class CaptureMatchTest : public test::VaultTest {
 protected:
  void SetUp() override {
    VaultTest::SetUp();
    put(capture_row("c1", at_minute(11), "Going over the quarterly report with finance; the figures look steady."));
    put(capture_row("c2", at_minute(12),
                    "The report that is quarterly will be late again this time, sadly for everyone."));
    put({.id = "doc",
         .source_type = "Document",
         .timestamp = at_minute(13),
         .text = "The quarterly report, as a document rather than a capture of the screen."});
    put(capture_row("c3", at_minute(14), "Someone asked in chat whether the quarterly report is ready for review yet.",
                    "Slack.exe"));
  }

  std::vector<std::string> matching(std::string_view query, const std::vector<std::string>& excluded = {},
                                    std::int64_t min_len = 40, std::int64_t limit = 8, int from = 0, int to = 59) {
    return ids_of(must(
        list_captures_matching_in_window(*storage_, query, at_minute(from), at_minute(to), min_len, excluded, limit)));
  }
};

TEST_F(CaptureMatchTest, QueryIsOnePhraseOfScreenCapturesOnly) {
  struct Case {
    std::string query;
    std::vector<std::string> excluded;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"quarterly report", {}, {"c3", "c1"}},
      {"  Quarterly   REPORT \t", {}, {"c3", "c1"}},
      {"\"quarterly\" report\"", {}, {"c3", "c1"}},
      {"report quarterly", {}, {}},
      {"quarterly OR finance", {}, {}},
      {"report*", {}, {"c3", "c2", "c1"}},
      {"quarterly report", {"SLACK.EXE"}, {"c1"}},
      {" \t\u3000 ", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(matching(c.query, c.excluded), c.expected);
  }
}

TEST_F(CaptureMatchTest, MinimumLengthLimitAndWindowAreInclusiveBounds) {
  const std::int64_t c1_chars = 70;  // every text here is ASCII
  ASSERT_EQ(number("SELECT length(text_content) FROM content_items WHERE id = 'c1'"), c1_chars);
  struct Case {
    std::int64_t min_len, limit;
    int from, to;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {c1_chars - 1, 8, 0, 59, {"c3", "c1"}},
      {c1_chars, 8, 0, 59, {"c3", "c1"}},
      {c1_chars + 1, 8, 0, 59, {"c3"}},
      {40, 1, 0, 59, {"c3"}},
      {40, 2, 0, 59, {"c3", "c1"}},
      {40, 3, 0, 59, {"c3", "c1"}},
      {40, 0, 0, 59, {}},
      {40, 8, 11, 14, {"c3", "c1"}},
      {40, 8, 12, 13, {}},
      {40, 8, 14, 11, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("min {} limit {} window {}..{}", c.min_len, c.limit, c.from, c.to));
    EXPECT_EQ(matching("quarterly report", {}, c.min_len, c.limit, c.from, c.to), c.expected);
  }
}

TEST_F(CaptureMatchTest, BlankQueryNeverTouchesTheIndex) {
  exec("DROP TABLE content_items_fts");
  EXPECT_TRUE(matching("   ").empty());
  auto missing = list_captures_matching_in_window(*storage_, "report", at_minute(0), at_minute(59), 40, {}, 8);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "prepare list_captures_matching_in_window");
}

TEST_F(CaptureMatchTest, UnreadableRowIsSkippedWithAWarning) {
  exec(
      "INSERT INTO content_items (id, source_type, source_id, timestamp, text_content, source_metadata, "
      "hash_for_dedup) VALUES ('blob', 'ScreenCapture', 's', '" +
      at_minute(13) + "', CAST('a blob holding the quarterly report among other words' AS BLOB), '{}', 'h')");
  vantlecor::test::LogCapture logs;
  EXPECT_EQ(matching("quarterly report"), (std::vector<std::string>{"c3", "c1"}));
  auto warning = logs.find("list_captures_matching_in_window: skipping unreadable row");
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->level, log::Level::Warn);
  EXPECT_EQ(warning->fields.at("error"), "invalid column type at index 4");
}

// A failed first step is an error; a later one ends the listing with the rows read so far
// and the skip warning.
TEST_F(CaptureMatchTest, FailedStepsEndTheListing) {
  const std::vector<std::string> all = {"c3", "c2", "c1"};
  for (std::size_t i = 0; i < storage_->readers.size(); ++i) ASSERT_EQ(matching("report"), all);  // connects the index
  {
    test::InterruptAfter interrupt(connections(), 0);
    auto unstarted = list_captures_matching_in_window(*storage_, "report", at_minute(0), at_minute(59), 40, {}, 8);
    ASSERT_FALSE(unstarted);
    EXPECT_EQ(unstarted.error().message, "query list_captures_matching_in_window");
  }
  bool ended_early = false;
  for (int budget = 1; budget < 5000 && !ended_early; ++budget) {
    vantlecor::test::LogCapture logs;
    test::InterruptAfter interrupt(connections(), budget);
    auto rows = list_captures_matching_in_window(*storage_, "report", at_minute(0), at_minute(59), 40, {}, 8);
    if (!rows) continue;  // still failing at the first step
    const auto got = test::ids_of(*rows);
    if (got == all) break;
    ASSERT_FALSE(got.empty());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin()));
    EXPECT_EQ(logs.count("list_captures_matching_in_window: skipping unreadable row"), 1);
    ended_early = true;
  }
  EXPECT_TRUE(ended_early);
}

TEST_F(CaptureMatchTest, PoisonedReadersAreReported) {
  for (auto& reader : storage_->readers) reader->poison();
  auto poisoned = list_captures_matching_in_window(*storage_, "report", at_minute(0), at_minute(59), 40, {}, 8);
  ASSERT_FALSE(poisoned);
  EXPECT_EQ(poisoned.error().message, "reader lock poisoned: poisoned lock: another task failed inside");
}

TEST_F(ContentWindowsTest, NewestCaptureApplicationLooksBackFiveMinutesInclusive) {
  const base::ManualClock clock(base::parse_rfc3339("2026-03-01T10:30:00Z").value());
  struct Case {
    std::string name;
    std::vector<Item> rows;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"nothing stored", {}, std::nullopt},
      {"exactly 300 s ago", {capture_row("a", at_minute(25), "t", "a.exe")}, "a.exe"},
      {"301 s ago", {capture_row("a", at_minute(24, 59), "t", "a.exe")}, std::nullopt},
      {"only unnamed applications",
       {capture_row("a", at_minute(29), "t"), capture_row("b", at_minute(29, 30), "t", "")},
       std::nullopt},
      {"newest named wins",
       {capture_row("a", at_minute(26), "t", "old.exe"), capture_row("b", at_minute(28), "t", "new.exe"),
        capture_row("c", at_minute(29), "t")},
       "new.exe"},
      {"other sources ignored",
       {capture_row("a", at_minute(27), "t", "capture.exe"),
        {.id = "d", .source_type = "Document", .timestamp = at_minute(29), .app_name = "doc.exe"}},
       "capture.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM content_items");
    for (const auto& row : c.rows) put(row);
    EXPECT_EQ(most_recent_capture_app(*storage_, clock), c.expected);
  }
}

TEST_F(ContentWindowsTest, NewestCaptureApplicationFailsSilently) {
  const base::ManualClock clock(base::parse_rfc3339("2026-03-01T10:30:00Z").value());
  put(capture_row("a", at_minute(29), "t", "a.exe"));
  vantlecor::test::LogCapture logs;
  auto broken = test::unmigrated_storage();
  EXPECT_EQ(most_recent_capture_app(*broken, clock), std::nullopt);
  storage_->writer.poison();
  EXPECT_EQ(most_recent_capture_app(*storage_, clock), std::nullopt);
  EXPECT_TRUE(logs.events().empty());
}

}  // namespace
}  // namespace vantlecor::storage

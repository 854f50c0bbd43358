#include <fmt/format.h>

#include "base/time.h"
#include "content_test_support.h"
#include "storage/content_by_source.h"
#include "support/log_capture.h"

namespace vantlecor::storage {
namespace {

using test::ids_of;
using test::Item;
using test::must;
using ContentBySourceTest = test::VaultTest;

std::string april(int day) { return fmt::format("2026-04-{:02}T08:00:00+00:00", day); }

Item meeting_row(std::string id, int day, std::size_t chars) {
  return {.id = std::move(id),
          .source_type = "MeetingTranscript",
          .timestamp = april(day),
          .text = std::string(chars, 'm')};
}

TEST_F(ContentBySourceTest, CodeRepoWindowIsInclusiveAndHoldsTwelve) {
  for (int day = 1; day <= 14; ++day) {
    put({.id = fmt::format("repo-{:02}", day),
         .source_type = "CodeRepo",
         .source_id = fmt::format("repo#{}", day),
         .timestamp = april(day),
         .text = "commit"});
  }
  put({.id = "doc", .source_type = "Document", .timestamp = april(5), .text = "not code"});

  struct Case {
    std::string start, end;
    std::vector<std::string> expected;
  };
  // The repository items of days `newest` down to `oldest`.
  auto repos = [](int newest, int oldest) {
    std::vector<std::string> out;
    for (int day = newest; day >= oldest; --day) out.push_back(fmt::format("repo-{:02}", day));
    return out;
  };
  const std::vector<Case> cases = {
      {april(3), april(5), repos(5, 3)},   {april(5), april(3), {}},
      {april(3), april(13), repos(13, 3)},  // 11 in the window
      {april(2), april(13), repos(13, 2)},  // 12
      {april(1), april(13), repos(13, 2)},  // 13: the oldest is cut
      {"", april(2), repos(2, 1)},         {april(1), "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start + " .. " + c.end);
    EXPECT_EQ(ids_of(must(list_code_repo_in_window(*storage_, c.start, c.end))), c.expected);
  }
  const auto one = must(list_code_repo_in_window(*storage_, april(4), april(4)));
  EXPECT_EQ(one, (std::vector<CodeRepoItem>{{"repo-04", "repo#4", "", april(4), "commit"}}));
}

TEST_F(ContentBySourceTest, MeetingListingsNeedTwoHundredCharactersAndKeepTheNewest) {
  put(meeting_row("short", 20, 199));
  put(meeting_row("just-enough", 19, 200));
  put({.id = "multibyte", .source_type = "MeetingTranscript", .timestamp = april(18), .text = [] {
         std::string s;
         for (int i = 0; i < 199; ++i) s += "ü";  // 398 bytes but 199 characters
         return s;
       }()});
  for (int day = 1; day <= 9; ++day) put(meeting_row(fmt::format("m-{:02}", day), day, 300));
  put({.id = "capture", .source_type = "ScreenCapture", .timestamp = april(21), .text = std::string(300, 'c')});

  EXPECT_EQ(ids_of(must(list_recent_meetings(*storage_))), (std::vector<std::string>{"just-enough", "m-09", "m-08"}));
  EXPECT_EQ(ids_of(must(list_meetings_in_window(*storage_, april(1), april(21)))),
            (std::vector<std::string>{"just-enough", "m-09", "m-08", "m-07", "m-06", "m-05", "m-04", "m-03"}));
  EXPECT_EQ(ids_of(must(list_meetings_in_window(*storage_, april(2), april(9)))),
            (std::vector<std::string>{"m-09", "m-08", "m-07", "m-06", "m-05", "m-04", "m-03", "m-02"}));
  EXPECT_EQ(ids_of(must(list_meetings_in_window(*storage_, april(3), april(9)))),
            (std::vector<std::string>{"m-09", "m-08", "m-07", "m-06", "m-05", "m-04", "m-03"}));
  EXPECT_TRUE(must(list_meetings_in_window(*storage_, april(9), april(3))).empty());
}

TEST_F(ContentBySourceTest, ListBySourceReadsFullRecordsWithTheirFallbacks) {
  const base::ManualClock clock(base::parse_rfc3339("2026-05-05T05:05:05Z").value());
  put({.id = "doc-new",
       .source_type = "Document",
       .source_id = "/docs/new.md",
       .timestamp = april(3),
       .title = "New",
       .text = "new",
       .app_name = "Writer",
       .metadata = R"({"pages":2})"});
  put({.id = "doc-bad-meta", .source_type = "Document", .timestamp = april(2), .text = "bad", .metadata = "{not json"});
  put({.id = "doc-bad-time", .source_type = "Document", .timestamp = "yesterday", .text = "when"});
  put({.id = "doc-old", .source_type = "Document", .timestamp = april(1), .text = "old"});
  put(meeting_row("meeting", 4, 300));

  vantlecor::test::LogCapture logs;
  const auto rows = must(list_by_source(*storage_, SourceType::Document, 10, clock));
  std::vector<std::string> row_ids;
  for (const auto& [id, item] : rows) row_ids.push_back(id);
  // "yesterday" sorts after every digit-led stamp.
  EXPECT_EQ(row_ids, (std::vector<std::string>{"doc-bad-time", "doc-new", "doc-bad-meta", "doc-old"}));
  ASSERT_EQ(rows.size(), 4u);
  const ContentItem& fresh = rows[1].second;
  EXPECT_EQ(fresh.source_type, SourceType::Document);
  EXPECT_EQ(fresh.source_id, "/docs/new.md");
  EXPECT_EQ(fresh.timestamp, base::parse_rfc3339(april(3)).value());
  EXPECT_EQ(fresh.app_name, "Writer");
  EXPECT_EQ(fresh.title, "New");
  EXPECT_EQ(fresh.source_metadata, base::Json({{"pages", 2}}));
  EXPECT_EQ(rows[0].second.timestamp, clock.now());
  EXPECT_EQ(rows[2].second.source_metadata, base::Json::object());
  EXPECT_EQ(rows[3].second.app_name, std::nullopt);
  EXPECT_EQ(rows[3].second.title, std::nullopt);
  EXPECT_EQ(logs.count("content item row has an unreadable timestamp; read as now"), 1);
  EXPECT_EQ(logs.count("content item row has unreadable metadata; read as an empty object"), 1);

  for (std::uint32_t limit : {0u, 1u, 3u, 4u, 5u}) {
    SCOPED_TRACE(limit);
    EXPECT_EQ(must(list_by_source(*storage_, SourceType::Document, limit, clock)).size(), std::min(limit, 4u));
  }
  EXPECT_EQ(must(list_by_source(*storage_, SourceType::MeetingTranscript, 10, clock)).size(), 1u);
}

// A stored value of the wrong type fails the whole listing with its row error; a broken
// database fails at the prepare step with the listing's own text.
TEST_F(ContentBySourceTest, ErrorsNameTheirListing) {
  exec(
      "INSERT INTO content_items (id, source_type, source_id, timestamp, title, text_content, source_metadata, "
      "hash_for_dedup) VALUES "
      "('c', 'CodeRepo', 's', '" +
      april(1) +
      "', x'00', 'text', '{}', 'h1'), "
      "('m', 'MeetingTranscript', 's', '" +
      april(1) + "', x'01', '" + std::string(200, 'x') +
      "', '{}', 'h2'), "
      "('d', 'Document', 's', '" +
      april(1) + "', 'title', 'text', x'7b7d', 'h3')");
  auto broken = test::unmigrated_storage();
  struct Case {
    std::string name;
    std::function<base::Status(Storage&)> run;
    std::string prepare_error, query_error, row_error;
  };
  const std::vector<Case> cases = {
      {"code repo",
       [](Storage& s) -> base::Status {
         VTRY(list_code_repo_in_window(s, "", "~"));
         return {};
       },
       "prepare list_code_repo_in_window", "query list_code_repo_in_window", "read code-repo row"},
      {"meetings in window",
       [](Storage& s) -> base::Status {
         VTRY(list_meetings_in_window(s, "", "~"));
         return {};
       },
       "prepare list_meetings_in_window", "query list_meetings_in_window", "read meeting row"},
      {"recent meetings",
       [](Storage& s) -> base::Status {
         VTRY(list_recent_meetings(s));
         return {};
       },
       "prepare list_recent_meetings", "query list_recent_meetings", "read meeting row"},
      {"by source",
       [](Storage& s) -> base::Status {
         VTRY(list_by_source(s, SourceType::Document, 5));
         return {};
       },
       "failed to prepare list_by_source", "failed to query list_by_source", "failed to read row"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto row = c.run(*storage_);
    ASSERT_FALSE(row);
    EXPECT_EQ(row.error().message, c.row_error);
    {
      test::InterruptAfter interrupt(connections(), 0);
      auto unstarted = c.run(*storage_);
      ASSERT_FALSE(unstarted);
      EXPECT_EQ(unstarted.error().message, c.query_error);
    }
    auto prepare = c.run(*broken);
    ASSERT_FALSE(prepare);
    EXPECT_EQ(prepare.error().message, c.prepare_error);
  }
}

}  // namespace
}  // namespace vantlecor::storage

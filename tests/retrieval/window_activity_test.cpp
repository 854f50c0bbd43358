// The window activity retriever on a migrated vault: the newest items of a span with enough
// text, never those of AI chat tools, ranked without gaps.
#include "retrieval/window_activity.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/log_capture.h"
#include "window_vault.h"

namespace vantlecor::retrieval {
namespace {

using window_test::filled_text;
using window_test::candidate_ids;
using window_test::Step;
using window_test::window_of;
using window_test::WindowVault;
using Ids = std::vector<std::string>;

// An item of the morning of 2026-03-10, `minute` minutes past nine.
storage::test::Item screen_item(const std::string& id, int minute, std::optional<std::string> app,
                            std::optional<std::string> title = "Page", std::size_t length = 120) {
  return {.id = id,
          .source_type = "ScreenCapture",
          .source_id = "src",
          .timestamp = fmt::format("2026-03-10T09:{:02}:00+00:00", minute),
          .title = std::move(title),
          .text = filled_text(length),
          .app_name = std::move(app)};
}

const std::optional<TimeWindow> kNineToTen = window_of("2026-03-10T09:00:00+00:00", "2026-03-10T10:00:00+00:00");

TEST(WindowActivity, WithoutALowerBoundNothingIsRead) {
  WindowVault v;
  v.item(screen_item("a", 1, "firefox"));
  EXPECT_TRUE(retrieve_window_activity(std::nullopt, v.sources()).empty());
  EXPECT_TRUE(retrieve_window_activity(window_of(std::nullopt, "2026-03-11T00:00:00+00:00"), v.sources()).empty());
  EXPECT_EQ(v.steps.count(), 0u);
}

// The five AI chat applications in any case (and their names without ".exe"), and titles
// that mark an AI chat page, are dropped; the items after them close the gap in the ranks.
TEST(WindowActivity, LeavesOutAiChatToolsAndRanksWithoutGaps) {
  WindowVault v;
  int minute = 0;
  for (const char* app : {"CLAUDE.EXE", "chatgpt.exe", "cursor.EXE", "Vodudoziru.exe", "ditto.exe", "claude", "Cursor"})
    v.item(screen_item(std::string("ai-") + app, ++minute, app));
  v.item(screen_item("kept-newest", 50, "firefox-esr", "Quarterly plan"));
  v.item(screen_item("browser-claude", 40, "firefox-esr", "Drafting the memo - Claude"));
  v.item(screen_item("browser-address", 35, "chromium", "chatgpt.com/c/123 \u2014 Chromium"));
  v.item(screen_item("no-app", 30, std::nullopt, ""));
  v.item(screen_item("mentions-claude", 20, "gnome-text-editor", "Notes on Claude Monet"));
  v.item({.id = "doc",
          .source_type = "Document",
          .source_id = "src",
          .timestamp = "2026-03-10T09:10:00+00:00",
          .title = "Spec",
          .text = filled_text(200),
          .app_name = ""});
  const auto found = retrieve_window_activity(kNineToTen, v.sources());
  ASSERT_EQ(candidate_ids(found), (Ids{"kept-newest", "no-app", "mentions-claude", "doc"}));
  for (std::uint32_t i = 0; i < found.size(); ++i) {
    ASSERT_EQ(found[i].hits.size(), 1u);
    EXPECT_EQ(found[i].hits[0].retriever, "window-activity");
    EXPECT_EQ(found[i].hits[0].rank, i + 1);
    EXPECT_EQ(found[i].score, 1.0f / static_cast<float>(61 + i));
    EXPECT_EQ(found[i].hits[0].score, found[i].score);
    EXPECT_FALSE(found[i].source_id);
  }
  EXPECT_EQ(found[0].origin, "firefox-esr");
  EXPECT_EQ(found[0].source_type, "ScreenCapture");
  EXPECT_EQ(found[0].text, filled_text(120));
  EXPECT_EQ(found[1].title, "Activity");
  EXPECT_FALSE(found[1].origin);
  EXPECT_EQ(found[3].source_type, "Document");
  EXPECT_FALSE(found[3].origin);
}

TEST(WindowActivity, NeedsEightyCharactersAndReachesNowWithoutAnUpperBound) {
  WindowVault v("2026-03-10T09:30:00Z");
  v.item(screen_item("short", 1, "app", "t", 79));
  v.item(screen_item("enough", 2, "app", "t", 80));
  v.item(screen_item("multibyte", 3, "app", "t", 0));
  v.vault.exec("UPDATE content_items SET text_content = '" + std::string(80, 'x').replace(0, 2, "\u00e9") +
               "' WHERE id = 'multibyte'");
  v.item(screen_item("after-now", 31, "app"));
  EXPECT_EQ(candidate_ids(retrieve_window_activity(window_of("2026-03-10T09:00:00+00:00", std::nullopt), v.sources())),
            (Ids{"enough"}));
}

TEST(WindowActivity, KeepsTheFortyNewest) {
  WindowVault v;
  for (int i = 0; i < 45; ++i) v.item(screen_item(fmt::format("i{:02}", i), i, "app"));
  const auto found = retrieve_window_activity(kNineToTen, v.sources());
  ASSERT_EQ(found.size(), 40u);
  EXPECT_EQ(found.front().id, "i44");
  EXPECT_EQ(found.back().id, "i05");
  EXPECT_EQ(found.back().score, 1.0f / 100.0f);
}

TEST(WindowActivity, AFailedReadIsLoggedAndGivesNothing) {
  window_test::expect_logged_failures(
      {
          {{}, true, "retrieve_window_activity: storage error", "prepare list_content_items_in_window: no such table"},
          {{Step::Raise}, false, "retrieve_window_activity: join error", "step raised"},
      },
      [](WindowVault& v) { v.item(screen_item("a", 1, "app")); },
      [](const StorageSources& s) { return retrieve_window_activity(kNineToTen, s); });
}

}  // namespace
}  // namespace vantlecor::retrieval

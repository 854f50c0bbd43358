// The code repository and focus summary retrievers on a migrated vault: a span's commits,
// newest first, and the applications that held the user's focus, as one short list.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "retrieval/code_repo.h"
#include "retrieval/focus.h"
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

const std::optional<TimeWindow> kNineToNoon = window_of("2026-03-10T09:00:00+00:00", "2026-03-10T12:00:00+00:00");

TEST(CodeRepoRetriever, TheTwelveNewestCommitsOfTheWindow) {
  WindowVault v;
  for (int i = 1; i <= 14; ++i)
    v.item({.id = fmt::format("c{:02}", i),
            .source_type = "CodeRepo",
            .source_id = "/home/ana/falcon",
            .timestamp = fmt::format("2026-03-10T{:02}:{:02}:00+00:00", 9 + i / 6, i % 6 * 10),
            .title = i == 14 ? std::nullopt : std::optional<std::string>(fmt::format("commit {}", i)),
            .text = "diff " + std::to_string(i)});
  v.item({.id = "doc", .source_type = "Document", .timestamp = "2026-03-10T10:00:00+00:00", .text = filled_text(100)});
  const auto found = retrieve_code_repo_today(true, kNineToNoon, v.sources());
  ASSERT_EQ(found.size(), 12u);
  EXPECT_EQ(found.front().id, "c14");
  EXPECT_EQ(found.back().id, "c03");
  EXPECT_EQ(found.front().title, "git commit");
  EXPECT_EQ(found.front().score, 1.0f / 61.0f);
  EXPECT_EQ(found.back().score, 1.0f / 72.0f);
  EXPECT_EQ(found.back().hits[0].rank, 12u);
  EXPECT_EQ(found.back().hits[0].retriever, "code-repo-today");
  EXPECT_EQ(found[1].title, "commit 13");
  EXPECT_EQ(found[1].text, "diff 13");
  EXPECT_EQ(found[1].source_type, "CodeRepo");
  EXPECT_EQ(found[1].source_id, "/home/ana/falcon");
  EXPECT_EQ(found[1].origin, "git");
}

TEST(CodeRepoRetriever, NeedsBothBoundsAndLogsFailures) {
  WindowVault v;
  EXPECT_TRUE(retrieve_code_repo_today(true, window_of("2026-03-10T09:00:00+00:00", std::nullopt), v.sources()).empty());
  EXPECT_TRUE(retrieve_code_repo_today(true, window_of(std::nullopt, "2026-03-10T09:00:00+00:00"), v.sources()).empty());
  EXPECT_TRUE(retrieve_code_repo_today(false, kNineToNoon, v.sources()).empty());
  EXPECT_EQ(v.steps.count(), 0u);
  {
    vantlecor::test::LogCapture log;
    EXPECT_TRUE(retrieve_code_repo_today(true, kNineToNoon, v.sources()).empty());  // nothing there: no log
    EXPECT_TRUE(retrieve_code_repo_today(true, kNineToNoon, v.broken_sources()).empty());
    v.steps = vantlecor::test::ScriptedSteps({Step::Refuse});
    EXPECT_TRUE(retrieve_code_repo_today(true, kNineToNoon, v.sources()).empty());
    EXPECT_EQ(log.messages(kRetrievalTarget),
              (Ids{"retrieve_code_repo_today: storage error", "retrieve_code_repo_today: join error"}));
    EXPECT_TRUE(log.find("retrieve_code_repo_today: storage error")
                    ->fields.at("error")
                    .starts_with("prepare list_code_repo_in_window: no such table"));
    EXPECT_EQ(log.find("retrieve_code_repo_today: join error")->fields.at("error"), "task was cancelled");
  }
}

TEST(FocusSummary, ListsTheFiveMostActiveApplications) {
  WindowVault v;
  v.focus("Code.exe", "2026-03-10T09:00:00+00:00", 7000);
  v.focus("Code.exe", "2026-03-10T11:00:00+00:00", 500);
  v.focus("chrome.exe", "2026-03-10T09:30:00+00:00", 2700);
  v.focus("Slack.exe", "2026-03-10T10:00:00+00:00", 45);
  v.focus("Excel.EXE", "2026-03-10T12:00:00+00:00", 9999);  // at the open upper bound: outside
  const auto found = retrieve_focus_summary(true, kNineToNoon, v.sources());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].id, "focus-summary");
  EXPECT_EQ(found[0].source_type, "FocusSummary");
  EXPECT_EQ(found[0].title, "App Focus Summary");
  EXPECT_EQ(found[0].timestamp, "2026-03-10T09:00:00+00:00");
  EXPECT_EQ(found[0].text,
            "App focus time (active, idle excluded):\n  - Code (2h 5m)\n  - chrome (45m)\n  - Slack (45s)");
  EXPECT_EQ(found[0].score, 1.0f);
  ASSERT_EQ(found[0].hits.size(), 1u);
  EXPECT_EQ(found[0].hits[0].retriever, "focus-sessions");
  EXPECT_EQ(found[0].hits[0].rank, 1u);

  for (int i = 0; i < 6; ++i) v.focus(fmt::format("tool{}.exe.exe", i), "2026-03-10T10:30:00+00:00", 600 + i);
  v.focus("Excel.EXE", "2026-03-10T10:45:00+00:00", 3600);
  const auto eight = retrieve_focus_summary(true, kNineToNoon, v.sources());
  ASSERT_EQ(eight.size(), 1u);
  EXPECT_EQ(eight[0].text,
            "App focus time (active, idle excluded):\n  - Code (2h 5m)\n  - Excel.EXE (1h 0m)\n  - chrome (45m)\n"
            "  - tool5 (10m)\n  - tool4 (10m)");
}

TEST(FocusSummary, NothingWithoutActiveTimeAndFailuresAreSilent) {
  WindowVault v;
  v.focus("Code.exe", "2026-03-10T09:00:00+00:00", 0);
  vantlecor::test::LogCapture log;
  EXPECT_TRUE(retrieve_focus_summary(true, kNineToNoon, v.sources()).empty());
  EXPECT_EQ(v.steps.count(), 1u);
  EXPECT_TRUE(retrieve_focus_summary(true, window_of("2026-03-10T09:00:00+00:00", std::nullopt), v.sources()).empty());
  EXPECT_TRUE(retrieve_focus_summary(false, kNineToNoon, v.sources()).empty());
  EXPECT_EQ(v.steps.count(), 1u);
  v.focus("Code.exe", "2026-03-10T09:10:00+00:00", 60);
  EXPECT_TRUE(retrieve_focus_summary(true, kNineToNoon, v.broken_sources()).empty());
  v.steps = vantlecor::test::ScriptedSteps({Step::Raise});
  EXPECT_TRUE(retrieve_focus_summary(true, kNineToNoon, v.sources()).empty());
  EXPECT_TRUE(log.messages(kRetrievalTarget).empty());
}

TEST(FocusSummary, DurationsAndApplicationNames) {
  const std::vector<std::pair<std::int64_t, std::string>> durations = {
      {0, "0s"}, {59, "59s"}, {60, "1m"}, {3599, "59m"}, {3600, "1h 0m"}, {7500, "2h 5m"}, {90061, "25h 1m"}};
  for (const auto& [seconds, text] : durations) EXPECT_EQ(focus_duration_text(seconds), text) << seconds;
  const std::vector<std::pair<std::string, std::string>> names = {
      {"Code.exe", "Code"}, {"setup.exe.exe", "setup"}, {"Excel.EXE", "Excel.EXE"}, {"firefox-esr", "firefox-esr"},
      {".exe", ""},         {"exe", "exe"}};
  for (const auto& [name, label] : names) EXPECT_EQ(focus_app_label(name), label) << name;
}

}  // namespace
}  // namespace vantlecor::retrieval

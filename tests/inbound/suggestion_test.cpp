// The suggestion event: the payload's member order for every action, and one emit reaching
// every open window (and no window opened later).
#include "inbound/suggestion.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "shell/headless_shell.h"
#include "support/recording_pages.h"

namespace vantlecor::inbound {
namespace {

using test::RecordingPages;

Suggestion with(SuggestionAction action) {
  return {"detector", "detector:1", "Title", "Sub", std::move(action), "Go", 45};
}

TEST(SuggestionPayload, MembersKeepTheirDeclaredOrderForEveryAction) {
  const std::string head = R"({"detectorId":"detector","instanceKey":"detector:1","title":"Title","subtitle":"Sub",)";
  const std::string tail = R"(,"primaryLabel":"Go","ttlSeconds":45})";
  const std::pair<SuggestionAction, std::string> cases[] = {
      {action::StartRecording{}, R"({"kind":"startRecording"})"},
      {action::OpenMain{"/briefs?id=7"}, R"({"kind":"openMain","path":"/briefs?id=7"})"},
      {action::CreateCommitment{"Send the deck", "2026-01-02T09:00:00+00:00", "I'll send it"},
       R"({"kind":"createCommitment","description":"Send the deck","deadline_utc":"2026-01-02T09:00:00+00:00",)"
       R"("source_quote":"I'll send it"})"},
      {action::CreateCommitment{"Call back", std::nullopt, "q"},
       R"({"kind":"createCommitment","description":"Call back","deadline_utc":null,"source_quote":"q"})"},
      {action::SuggestDraft{"ada@example.com", "reply"},
       R"({"kind":"suggestDraft","recipient_identifier":"ada@example.com","intent":"reply"})"},
      {action::Dismiss{}, R"({"kind":"dismiss"})"},
  };
  for (const auto& [act, json] : cases) {
    EXPECT_EQ(suggestion_payload_json(with(act)), head + R"("primaryAction":)" + json + tail);
  }
}

TEST(SuggestionEvent, ReachesEveryOpenWindowAndNoLaterOne) {
  RecordingPages pages;
  shell::HeadlessShell shell(pages);
  ASSERT_TRUE(shell.create_window({.label = "main", .url = "/index.html", .title = "Main"}).has_value());
  ASSERT_TRUE(shell.create_window({.label = "hud", .url = "/hud.html", .title = "HUD"}).has_value());
  const Suggestion s = with(action::OpenMain{"/"});
  ASSERT_TRUE(emit_suggestion_show(shell, s).has_value());
  ASSERT_TRUE(shell.create_window({.label = "suggestion-toast", .url = "/toast.html", .title = "T"}).has_value());

  std::vector<std::string> labels;
  for (const auto& [label, event, payload] : pages.pushed) {
    EXPECT_EQ(event, kSuggestionShowEvent);
    EXPECT_EQ(payload, suggestion_payload_json(s));
    labels.push_back(label);
  }
  std::sort(labels.begin(), labels.end());
  EXPECT_EQ(labels, (std::vector<std::string>{"hud", "main"}));
}

}  // namespace
}  // namespace vantlecor::inbound

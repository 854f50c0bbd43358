#include "retrieval/surfaces.h"

#include <gtest/gtest.h>

namespace vantlecor::retrieval {
namespace {

using App = std::optional<std::string_view>;

TEST(IsAiChatSurface, ByApplicationNameOrTitleMarker) {
  struct Case {
    App app;
    std::string title;
    bool surface;
  };
  const std::vector<Case> cases = {
      {"ChatGPT.exe", "", true},
      {"chatgpt.EXE", "anything", true},
      {"cursor", "main.cpp", true},  // this platform's process name
      {"Claude", "", true},
      {"ditto", "", true},
      {"cursor-helper", "main.cpp", false},  // a longer name containing one is not
      {"my-chatgpt.exe", "", false},
      {"firefox-esr", "Planning notes - Claude", true},
      {"firefox-esr", "PLANNING - CHATGPT — Mozilla Firefox", true},
      {"firefox-esr", "Notes about Claude Monet", false},
      {"firefox-esr", "Claude-ish: a note", false},
      {"firefox-esr", "https://chatgpt.com/c/123 — Mozilla Firefox", true},
      {"firefox-esr", "chat.openai.com", true},
      {"chromium", "Gemini.Google.com/app", true},
      {"chromium", "x.com/i/grok?conversation=1", true},
      {"chromium", "x.com/home", false},
      {"chromium", "perplexity.ai/search", true},
      {std::nullopt, "aistudio.google.com", true},
      {std::nullopt, "Release notes", false},
      {"code", "", false},
      {std::nullopt, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.app.value_or("(none)")) + " / " + c.title);
    EXPECT_EQ(is_ai_chat_surface(c.app, c.title), c.surface);
  }
}

RetrievalCandidate candidate(std::string id, std::string timestamp, std::optional<std::string> origin = {},
                             std::string title = "") {
  RetrievalCandidate c;
  c.id = std::move(id);
  c.timestamp = std::move(timestamp);
  c.origin = std::move(origin);
  c.title = std::move(title);
  return c;
}

std::vector<std::string> ids(const std::vector<RetrievalCandidate>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.id);
  return out;
}

TEST(DropAiChatCandidates, KeepsTheOthersInOrder) {
  const auto kept = drop_ai_chat_candidates({candidate("a", "", "code"), candidate("b", "", "Cursor.exe"),
                                             candidate("c", "", std::nullopt, "x - ChatGPT"), candidate("d", "")});
  EXPECT_EQ(ids(kept), (std::vector<std::string>{"a", "d"}));
}

TEST(IsForwardLookingKind, NamesTheSixKindsExactly) {
  for (const char* kind :
       {"Followup", "InboxItem", "CalendarEvent", "ChannelAttention", "ChannelReplyNeeded", "ChannelWaitingOnUser"})
    EXPECT_TRUE(is_forward_looking_kind(kind)) << kind;
  for (const char* kind : {"calendarEvent", "CalendarEvents", "Document", ""}) EXPECT_FALSE(is_forward_looking_kind(kind)) << kind;
}

TEST(KeepNewerThanReference, KeepsEmptyTimesAndThoseAfterTheNewestReference) {
  const std::vector<RetrievalCandidate> list = {
      candidate("older", "2026-07-01T09:00:00Z"), candidate("equal", "2026-07-01T10:00:00Z"),
      candidate("undated", ""),                  candidate("newer", "2026-07-01T10:00:01Z"),
      candidate("longer", "2026-07-01T10:00:00Z."),
  };
  EXPECT_EQ(ids(keep_newer_than_reference(list, {})), (std::vector<std::string>{"older", "equal", "undated", "newer", "longer"}));
  const std::vector<RetrievalCandidate> reference = {candidate("r1", "2026-07-01T10:00:00Z"), candidate("r2", ""),
                                                     candidate("r3", "2026-06-30T23:00:00Z")};
  EXPECT_EQ(ids(keep_newer_than_reference(list, reference)), (std::vector<std::string>{"undated", "newer", "longer"}));
}

}  // namespace
}  // namespace vantlecor::retrieval

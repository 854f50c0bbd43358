#include "inbound/note_extraction.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "config/cloud_address.h"
#include "config/cloud_ai.h"
#include "support/scripted_http_server.h"
#include "tier_limit/tier_limit.h"

namespace vantlecor::inbound {
namespace {

note_extractor::BufferedNote note_item(std::string source, std::string text) {
  return note_extractor::BufferedNote{.text = std::move(text), .pushed_at = {}, .source = std::move(source)};
}

storage::AssistantNote known_note(std::string content) {
  storage::AssistantNote n;
  n.content = std::move(content);
  return n;
}

TEST(NoteExtractionPrompt, ListsKnownNotesThenTheNumberedItems) {
  const std::vector<note_extractor::BufferedNote> items = {note_item("screen_capture", "  hello there \n"),
                                                           note_item("document", "line one\nline two")};
  const std::string bare = note_extraction_rules(items, {});
  EXPECT_TRUE(bare.starts_with(
      "You extract durable facts about the user from short pieces of content (messages, captured text, transcripts, "
      "documents).\n\nRules:\n- Only emit facts"));
  EXPECT_NE(bare.find("\n- Return STRICT JSON only: {\"notes\": [{\"content\": \"...\", \"category\": \"...\", "
                      "\"confidence\": 0.0}]}. If nothing qualifies, return {\"notes\": []}.\n\nNew content to "
                      "analyze:\n[1] source=screen_capture\nhello there\n---\n[2] source=document\nline one\nline "
                      "two\n---\n"),
            std::string::npos);
  EXPECT_TRUE(bare.ends_with("---\n"));
  EXPECT_EQ(bare.find("Facts already known"), std::string::npos);
  EXPECT_TRUE(note_extraction_rules({}, {}).ends_with("return {\"notes\": []}.\n\nNew content to analyze:\n"));

  std::vector<storage::AssistantNote> known;
  for (int i = 1; i <= 41; ++i) known.push_back(known_note(" Fact " + std::to_string(i) + " "));
  const std::string with_known = note_extraction_rules({}, known);
  std::string expected_known = "\n\nFacts already known about the user (do NOT restate these — they exist already):\n";
  for (int i = 1; i <= 40; ++i) expected_known += "- Fact " + std::to_string(i) + "\n";
  expected_known += "\nNew content to analyze:\n";
  EXPECT_TRUE(with_known.ends_with(expected_known)) << with_known.substr(with_known.size() - 300);
}

TEST(NoteExtractionReply, IsReadBetweenItsOuterBracesAndStrictly) {
  using Notes = std::optional<std::vector<ExtractedCandidate>>;
  const std::pair<std::string, Notes> cases[] = {
      {R"({"notes": []})", std::vector<ExtractedCandidate>{}},
      {"Sure! ```json\n{\"notes\": [{\"content\": \"User likes tea\", \"category\": \"Preference\", \"confidence\": "
       "0.9, \"why\": 1}]}\n``` done",
       std::vector<ExtractedCandidate>{{"User likes tea", "Preference", 0.9f}}},
      {R"({"notes": [["User runs", "Routine", 1]]})", std::vector<ExtractedCandidate>{{"User runs", "Routine", 1.0f}}},
      {"{}", std::nullopt},
      {"no json here", std::nullopt},
      {"} before {", std::nullopt},
      {R"({"notes": []} {"notes": []})", std::nullopt},
      {R"({"notes": [], "notes": []})", std::nullopt},
      {R"({"notes": [{"content": "a", "category": "Other"}]})", std::nullopt},
      {R"({"notes": [{"content": "a", "category": "Other", "confidence": "0.9"}]})", std::nullopt},
      {R"({"notes": [{"content": "a", "category": "Other", "confidence": 0.9}, {"content": 1}]})", std::nullopt},
  };
  for (const auto& [reply, notes] : cases) EXPECT_EQ(read_extraction_response(reply), notes) << reply;
}

TEST(NoteCategories, AcceptTheirWordsOnly) {
  const std::pair<const char*, std::optional<std::string_view>> cases[] = {
      {" Preferences ", "Preference"},
      {"PERSON", "Person"},
      {"family", "Person"},
      {"work", "Project"},
      {"medical", "Health"},
      {"values", "Belief"},
      {"habit", "Routine"},
      {"milestone", "Event"},
      {"vehicle", "Other"},
      {"Person.", std::nullopt},
      {"Personal", std::nullopt},
      {"hobby", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [word, category] : cases) EXPECT_EQ(note_category_parse(word), category) << word;
}

TEST(NoteLogCut, KeepsFourThousandBytesAtACharacterBoundary) {
  EXPECT_EQ(truncate_chars_4000(std::string(4000, 'a')), std::string(4000, 'a'));
  EXPECT_EQ(truncate_chars_4000(std::string(3999, 'a') + "\u00E9"), std::string(3999, 'a') + "\u2026");
}

class NoteCloudCall : public ::testing::Test {
 protected:
  NoteCloudCall() { config::CLOUD_AI_ENABLED = true; }
  ~NoteCloudCall() override { config::CLOUD_AI_ENABLED = false; }
  base::ManualClock clock;
  tier_limit::TierLimits quota{clock};
  test::ScriptedResponse next;
  test::ScriptedHttpServer server{[this](const test::ScriptedRequest&) { return next; }};
  inference::CloudCallOptions options() {
    inference::CloudCallOptions o{.timeout = std::chrono::seconds(30)};
    o.resolve_base_url = [](std::string_view b) { return std::string(b); };
    o.tier_limits = &quota;
    return o;
  }
  static std::string line(std::string_view content, bool stop) {
    return "data: " + base::compact(base::Json{{"content", content}, {"stop", stop}}) + "\n";
  }
};

TEST_F(NoteCloudCall, JoinsTheStreamedAnswerUpToItsStop) {
  next.pieces = {{line("{\"notes\"", false)}, {line(": []}", true)}, {line("ignored", false)}};
  const auto reply = note_extractor_cloud_call(server.url(""), "tok", "the prompt", options());
  ASSERT_TRUE(reply.has_value()) << reply.error().chain();
  EXPECT_EQ(*reply, R"({"notes": []})");
  const auto body = base::parse_json(server.requests().at(0).body);
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ((*body)["messages"],
            base::Json::parse(R"([{"role":"system","content":"You are a precise fact extractor. Respond with strict )"
                              R"(JSON only."},{"role":"user","content":"the prompt"}])"));
  EXPECT_EQ((*body)["maxTokens"], 1024);
  EXPECT_EQ((*body)["promptKey"], "note-extractor");
  EXPECT_EQ(base::compact((*body)["temperature"]), "0.2");
  EXPECT_FALSE(body->contains("frequencyPenalty"));

  next = {};
  next.status = 500;
  const auto refused = note_extractor_cloud_call(server.url(""), "tok", "p", options());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "note extractor: stream_cloud_chat failed to start");
  ASSERT_TRUE(refused.error().cause);

  next = {};
  next.pieces = {{line("partial", false)}};
  next.abort = true;
  const auto broken = note_extractor_cloud_call(server.url(""), "tok", "p", options());
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().message, "note extractor: stream error");
}

TEST_F(NoteCloudCall, TheSessionGoesOnlyToAnAllowedAddress) {
  next.pieces = {{line("{}", true)}};
  ASSERT_TRUE(config::set_api_base_url_override("http://127.0.0.1:5173"));
  inference::CloudCallOptions program{.timeout = std::chrono::seconds(2)};  // the program's allowlist
  program.tier_limits = &quota;
  (void)note_extractor_cloud_call(server.url(""), "secret-token", "p", program);  // refused elsewhere: no matter
  config::clear_api_base_url_override();
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace vantlecor::inbound

// Reading the classifier model's answer: cutting the object out of prose, the strict reader,
// and the normalisation's clamps, gates and vocabularies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/time.h"
#include "classify/answer.h"

namespace vantlecor::classify {
namespace {

using namespace std::chrono_literals;

MessageClassification normalized(std::string_view text) {
  auto raw = parse_classifier_output(text);
  EXPECT_TRUE(raw) << text << ": " << (raw ? "" : raw.error().chain());
  return normalize_classification(raw ? *raw : RawClassification{});
}

TEST(ClassifierAnswer, CutsTheFirstObjectOutOfProseAndFences) {
  struct Case {
    const char* text;
    std::int64_t level;
    std::optional<std::string> reasoning;
  };
  const std::vector<Case> cases{
      {"Sure! Here it is: {\"level\": 3} Hope that helps.", 3, std::nullopt},
      {"```json\n{\"level\":2,\"reasoning\":\"fine\"}\n```", 2, "fine"},
      // A closing brace and an escaped quote inside a string do not end the object.
      {R"({"level":4,"reasoning":"uses } and \"quotes\" {"} trailing)", 4, R"(uses } and "quotes" {)"},
      // Only the first object counts.
      {R"({"level":1} {"level":5})", 1, std::nullopt},
      {R"({"level":2,"extra":{"nested":{"deep":[1,2,{"x":"}"}]}}})", 2, std::nullopt},
  };
  for (const Case& c : cases) {
    const MessageClassification m = normalized(c.text);
    EXPECT_EQ(m.level, c.level) << c.text;
    EXPECT_EQ(m.reasoning, c.reasoning) << c.text;
  }
  // Every other field at its default.
  const MessageClassification only_level = normalized("Sure. {\"level\": 3} Done.");
  MessageClassification expected;
  expected.level = 3;
  EXPECT_EQ(only_level, expected);
}

TEST(ClassifierAnswer, RefusesWhatItCannotReadUnambiguously) {
  struct Case {
    const char* text;
    std::string_view error;
  };
  const std::vector<Case> cases{
      {"no object here", kNoJsonObject},
      {"", kNoJsonObject},
      {R"(text {"level": 3, "reasoning": "never closed")", kNoJsonObject},
      {R"({"level": 3.0})", kDeserializeFailed},
      {R"({"level": 3.5})", kDeserializeFailed},
      {R"({"level": "3"})", kDeserializeFailed},
      {R"({"level": null})", kDeserializeFailed},
      {R"({"level": 9223372036854775808})", kDeserializeFailed},
      {R"({"confidence": 0.5})", kDeserializeFailed},
      {R"({"level": 3, "level": 4})", kDeserializeFailed},
      {R"({"level": 3, "commitments": [{"description": "a", "description": "b"}]})", kDeserializeFailed},
      {R"({"level": 3, "topics": null})", kDeserializeFailed},
      {R"({"level": 3, "topics": ["a", null]})", kDeserializeFailed},
      {R"({"level": 3, "isClosure": null})", kDeserializeFailed},
      {R"({"level": 3, "draftReplyNeeded": "yes"})", kDeserializeFailed},
      {R"({"level": 3, "confidence": null})", kDeserializeFailed},
      {R"({"level": 3, "confidence": "high"})", kDeserializeFailed},
      {R"({"level": 3, "commitments": null})", kDeserializeFailed},
      {R"({"level": 3, "commitments": [{"deadline": "Friday"}]})", kDeserializeFailed},
      {R"({"level": 3, "commitments": [{"description": null}]})", kDeserializeFailed},
      {R"({"level": 3, "reasoning": 7})", kDeserializeFailed},
      {R"({"level": 3,})", kDeserializeFailed},
      // A brace in prose ahead of the real object starts the cut there.
      {R"(Note {see below}: {"level": 3})", kDeserializeFailed},
  };
  for (const Case& c : cases) {
    auto raw = parse_classifier_output(c.text);
    ASSERT_FALSE(raw) << c.text;
    EXPECT_EQ(raw.error().message, c.error) << c.text;
    if (c.error == kDeserializeFailed) {
      EXPECT_NE(raw.error().cause, nullptr) << c.text;
    }
  }
}

TEST(ClassifierAnswer, AcceptsNullForOptionalTextsAndSkipsUnknownKeys) {
  auto raw = parse_classifier_output(
      R"({"level": -2, "tone": null, "reasoning": null, "decisionKind": null, "messageType": "personal",
          "confidence": 1, "somethingNew": {"a": [1, null]}, "extractedDeadlineUtc": null,
          "commitments": [{"description": "send it", "deadline": null, "deadlineKind": null}]})");
  ASSERT_TRUE(raw) << raw.error().chain();
  EXPECT_EQ(raw->level, -2);
  EXPECT_EQ(raw->confidence, 1.0f);
  EXPECT_EQ(raw->message_type, "personal");
  ASSERT_EQ(raw->commitments.size(), 1u);
  EXPECT_EQ(raw->commitments[0].description, "send it");
}

TEST(ClassifierAnswer, ClampsAndGatesTheLevelSignals) {
  struct Case {
    const char* text;
    std::int64_t level;
    float confidence;
    bool reply;
    bool decision;
    std::optional<std::string> kind;
  };
  const std::vector<Case> cases{
      {R"({"level": 9, "confidence": 1.7})", 5, 1.0f, false, false, std::nullopt},
      {R"({"level": -3, "confidence": -0.5})", 0, 0.0f, false, false, std::nullopt},
      // The gate is level 2 or higher.
      {R"({"level": 1, "draftReplyNeeded": true, "isDecisionRequest": true, "decisionKind": "approval"})", 1, 0.0f,
       false, false, std::nullopt},
      {R"({"level": 2, "draftReplyNeeded": true, "isDecisionRequest": true, "decisionKind": "approval"})", 2, 0.0f,
       true, true, "approval"},
      // A decision kind without the request is dropped.
      {R"({"level": 4, "decisionKind": "review"})", 4, 0.0f, false, false, std::nullopt},
      // A word outside the table leaves the request standing without a kind.
      {R"({"level": 4, "isDecisionRequest": true, "decisionKind": "vote"})", 4, 0.0f, false, true, std::nullopt},
  };
  for (const Case& c : cases) {
    const MessageClassification m = normalized(c.text);
    EXPECT_EQ(m.level, c.level) << c.text;
    EXPECT_FLOAT_EQ(m.confidence, c.confidence) << c.text;
    EXPECT_EQ(m.draft_reply_needed, c.reply) << c.text;
    EXPECT_EQ(m.is_decision_request, c.decision) << c.text;
    EXPECT_EQ(m.decision_kind, c.kind) << c.text;
  }
}

TEST(ClassifierAnswer, MapsDecisionKindsAndTonesOntoTheirVocabularies) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> kinds{
      {"approval", "approval"},    {"Approve", "approval"},   {"APPROVE_REQUEST", "approval"},
      {" review ", "review"},      {"Feedback", "review"},    {"scheduling", "scheduling"},
      {"schedule", "scheduling"},  {"Meeting", "scheduling"}, {"signoff", "signoff"},
      {"sign_off", "signoff"},     {"Sign-Off", "signoff"},   {"input", "input"},
      {"opinion", "input"},        {"DECISION", "input"},     {"sign off", std::nullopt},
      {"approvals", std::nullopt},
  };
  for (const auto& [said, meant] : kinds) {
    const MessageClassification m =
        normalized(R"({"level": 3, "isDecisionRequest": true, "decisionKind": ")" + said + "\"}");
    EXPECT_EQ(m.decision_kind, meant) << said;
    EXPECT_TRUE(m.is_decision_request) << said;
  }
  const std::vector<std::pair<std::string, std::optional<std::string>>> tones{
      {"neutral", "neutral"},       {"Calm", "neutral"},          {"positive", "neutral"},
      {"frustrated", "frustrated"}, {"annoyed", "frustrated"},    {"IMPATIENT", "frustrated"},
      {"escalating", "escalating"}, {"escalation", "escalating"}, {" Angry ", "escalating"},
      {"sad", std::nullopt},
  };
  for (const auto& [said, meant] : tones) {
    // Tone is mapped at any level.
    EXPECT_EQ(normalized(R"({"level": 0, "tone": ")" + said + "\"}").tone, meant) << said;
  }
}

TEST(ClassifierAnswer, NormalisesCommitments) {
  const MessageClassification m = normalized(R"({"level": 3, "commitments": [
      {"description": "   "},
      {"description": " send the deck ", "deadline": "  by Friday ", "deadlineKind": "End of Week",
       "deadlineDate": " 2026-08-14 ", "direction": "I_Promised"},
      {"description": "a", "deadlineKind": "end-of-week", "direction": "They_Requested"},
      {"description": "b", "deadlineKind": "EOW", "direction": "they requested"},
      {"description": "c", "deadlineKind": "date", "deadlineDate": "2026-02-30", "direction": "they-requested"},
      {"description": "d", "deadlineKind": "Next Week", "deadline": " ", "direction": "iPromised"},
      {"description": "e", "deadlineKind": "tomorrow", "deadlineDate": "", "direction": "theyrequested"},
      {"description": "f", "deadlineKind": " Today "}
  ]})");
  using K = DeadlineKind;
  using D = CommitmentDirection;
  using std::chrono::August;
  const std::vector<ClassifiedCommitment> expected{
      {"send the deck", "by Friday", std::chrono::sys_days(2026y / August / 14), D::IPromised, K::EndOfWeek},
      {"a", std::nullopt, std::nullopt, D::TheyRequested, K::EndOfWeek},
      {"b", std::nullopt, std::nullopt, D::TheyPromised, K::EndOfWeek},
      {"c", std::nullopt, std::nullopt, D::TheyPromised, K::None},
      {"d", std::nullopt, std::nullopt, D::IPromised, K::NextWeek},
      {"e", std::nullopt, std::nullopt, D::TheyRequested, K::Tomorrow},
      {"f", std::nullopt, std::nullopt, D::TheyPromised, K::Today},
  };
  EXPECT_EQ(m.commitments, expected);
}

TEST(ClassifierAnswer, ReadsTheExtractedDeadlineAsUtcAndTrimsTopicsAndReasoning) {
  const MessageClassification m = normalized(
      R"({"level": 3, "extractedDeadlineUtc": " 2026-08-12T17:00:00+02:00 ", "topics": [" Project Deadline ", "", "  "],
          "reasoning": "   "})");
  EXPECT_EQ(m.extracted_deadline, *base::parse_rfc3339("2026-08-12T15:00:00Z"));
  EXPECT_EQ(m.topics, std::vector<std::string>{"Project Deadline"});
  EXPECT_EQ(m.reasoning, std::nullopt);
  EXPECT_EQ(normalized(R"({"level": 3, "extractedDeadlineUtc": "Friday"})").extracted_deadline, std::nullopt);
  EXPECT_EQ(normalized(R"({"level": 3, "extractedDeadlineUtc": "2026-08-12 17:00:00z"})").extracted_deadline,
            *base::parse_rfc3339("2026-08-12T17:00:00Z"));
}

TEST(ClassifierAnswer, BulkPrefilterIsLevelOneWithItsReasoning) {
  const MessageClassification m = bulk_prefilter_classification();
  EXPECT_EQ(m.level, 1);
  EXPECT_EQ(m.reasoning, "Bulk/automated mail (deterministic pre-filter)");
  EXPECT_FLOAT_EQ(m.confidence, 0.6f);
  EXPECT_TRUE(m.topics.empty() && m.commitments.empty());
  EXPECT_FALSE(m.draft_reply_needed || m.is_decision_request || m.is_closure);
  EXPECT_FALSE(m.tone || m.decision_kind || m.extracted_deadline);
}

}  // namespace
}  // namespace vantlecor::classify

// The request a model is asked: its exact text, a sent message's first recipient, the local
// date, the body cut, the built-in prompts, and the security test of the pre-filter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classify/prompts.h"
#include "classify/request.h"
#include "storage/message_queues.h"
#include "support/scoped_time_zone.h"

namespace vantlecor::classify {
namespace {

storage::PendingClassificationMessage row(std::string direction) {
  storage::PendingClassificationMessage r;
  r.server_id = "m-1";
  r.channel_type = "email";
  r.sender = "\"Ann Lee\" <ann@firm.com>";
  r.sender_address = "ann@firm.com";
  r.title = "Budget";
  r.text = "Can you approve?";
  r.received_at = "2026-03-02T15:04:00Z";
  r.direction = std::move(direction);
  r.recipients_json = R"(["bob@firm.com"])";
  return r;
}

TEST(ClassifyRequest, TextIsExact) {
  vantlecor::test::ScopedTimeZone utc("UTC");
  EXPECT_EQ(build_classify_request(message_for_classification(row("inbound"))),
            "Classify this message:\nFrom: \"Ann Lee\" <ann@firm.com> <ann@firm.com>\nSubject: Budget\n"
            "Date: Monday, Mar 2 2026 3:04 PM\nBody: Can you approve?");
  // Without an address, the sender stands in both places.
  auto no_address = row("");
  no_address.sender = "Ann";
  no_address.sender_address.reset();
  EXPECT_EQ(build_classify_request(message_for_classification(no_address)),
            "Classify this message:\nFrom: Ann <Ann>\nSubject: Budget\nDate: Monday, Mar 2 2026 3:04 PM\n"
            "Body: Can you approve?");
  // A sent message names its first recipient; without one the brackets stay empty.
  EXPECT_EQ(build_classify_request(message_for_classification(row("OUTBOUND"))),
            "Classify this message:\nFrom: bob@firm.com <bob@firm.com>\nSubject: Budget\n"
            "Date: Monday, Mar 2 2026 3:04 PM\nBody: Can you approve?");
  auto nobody = row("outbound");
  nobody.recipients_json.reset();
  nobody.title.clear();
  EXPECT_EQ(build_classify_request(message_for_classification(nobody)),
            "Classify this message:\nFrom:  <>\nSubject: \nDate: Monday, Mar 2 2026 3:04 PM\nBody: Can you approve?");
}

TEST(ClassifyRequest, FirstRecipientOfASentMessage) {
  struct Case {
    std::optional<std::string> json;
    std::string expected;
  };
  const std::vector<Case> cases{
      {std::nullopt, ""},
      {"   ", ""},
      {"not json", ""},
      {R"({"email": "a@x.com"})", ""},
      {R"(["  a@x.com  ", "b@x.com"])", "a@x.com"},
      {R"([{"name": "Ann", "email": " ann@x.com "}])", "ann@x.com"},
      {R"([{"address": "addr@x.com"}])", "addr@x.com"},
      {R"([{"Address": "cap@x.com", "address": "low@x.com"}])", "low@x.com"},
      {R"([{"email": "e@x.com", "address": "a@x.com"}])", "e@x.com"},
      // A non-string "email" skips the element; it does not fall back to "address".
      {R"([{"name": "Ann", "email": 42, "address": "no@x.com"}, "plain@x.com"])", "plain@x.com"},
      {R"([" ", {"Address": "  cap@x.com "}])", "cap@x.com"},
      {R"([{"EMAIL": "upper@x.com"}, 7, null, ["nested@x.com"], "last@x.com"])", "last@x.com"},
      {R"([{"email": ""}, {"email": "  "}])", ""},
      {R"(  ["spaced@x.com"]  )", "spaced@x.com"},
  };
  for (const Case& c : cases) EXPECT_EQ(first_recipient(c.json), c.expected) << c.json.value_or("<none>");
}

TEST(ClassifyRequest, DateIsLocalTime) {
  {
    vantlecor::test::ScopedTimeZone utc("UTC");
    EXPECT_EQ(request_date_text("2026-03-02T15:04:00Z"), "Monday, Mar 2 2026 3:04 PM");
    EXPECT_EQ(request_date_text("2026-03-02T00:09:59.5+00:00"), "Monday, Mar 2 2026 12:09 AM");
    EXPECT_EQ(request_date_text("2026-12-31T12:00:00Z"), "Thursday, Dec 31 2026 12:00 PM");
    EXPECT_EQ(request_date_text("yesterday at noon"), "yesterday at noon");
    EXPECT_EQ(request_date_text(""), "");
  }
  vantlecor::test::ScopedTimeZone new_york("America/New_York");
  EXPECT_EQ(request_date_text("2026-03-02T15:04:00Z"), "Monday, Mar 2 2026 10:04 AM");
  EXPECT_EQ(request_date_text("2026-03-02T03:04:00Z"), "Sunday, Mar 1 2026 10:04 PM");
}

TEST(ClassifyRequest, BodyIsCutAt4000BytesOnACharacterBoundary) {
  MessageForClassification m;
  m.body = std::string(5000, 'a');
  const std::string ascii = build_classify_request(m);
  EXPECT_EQ(ascii.size() - ascii.find("Body: ") - 6, 4000u);
  m.body = std::string(3999, 'a') + "\xC3\xA9" + "tail";  // byte 4000 falls inside "é"
  const std::string cut = build_classify_request(m);
  EXPECT_TRUE(cut.ends_with("Body: " + std::string(3999, 'a'))) << cut.substr(cut.size() - 10);
}

TEST(ClassifyRequest, BuiltInPromptsAreWholeTexts) {
  EXPECT_EQ(kClassifierSystemPrompt.size(), 5286u);
  EXPECT_EQ(kOutboundCommitmentsPrompt.size(), 3168u);
  for (std::string_view text : {kClassifierSystemPrompt, kOutboundCommitmentsPrompt}) {
    EXPECT_NE(text.back(), '\n');
    EXPECT_NE(text.find("respond with ONLY this JSON object, nothing else:"), std::string_view::npos);
  }
  EXPECT_TRUE(kClassifierSystemPrompt.starts_with("You are a personal communication orvane that classifies"));
  EXPECT_TRUE(kOutboundCommitmentsPrompt.ends_with("A wrong commitment is worse than a missed one."));
  EXPECT_NE(kClassifierSystemPrompt.find("\n\nCLASSIFICATION LEVELS:\n0 NOISE \u2014 spam"), std::string_view::npos);
  EXPECT_EQ(kClassifierSystemPromptId, "classifier-system");
  EXPECT_EQ(kOutboundCommitmentsPromptId, "classifier-outbound-commitments");
}

TEST(ClassifyRequest, SecurityAlertInSubjectOrFirst4000BytesOfBody) {
  EXPECT_TRUE(has_security_alert("SECURITY ALERT for your account", "unsubscribe"));
  EXPECT_TRUE(has_security_alert("Hello", "We saw Suspicious Activity"));
  EXPECT_TRUE(has_security_alert("New device", ""));
  EXPECT_TRUE(has_security_alert("", "Verify It's You"));
  EXPECT_FALSE(has_security_alert("Weekly digest", "Great deals inside. Unsubscribe."));
  // The subject and body meet with one space between them.
  EXPECT_TRUE(has_security_alert("card", "declined"));
  const std::string late = std::string(4000, 'x') + " fraud";
  EXPECT_FALSE(has_security_alert("News", late));
  EXPECT_TRUE(has_security_alert("News", std::string(3995, 'x') + "fraud"));
  // Folding is ASCII only: a dotted capital I does not become "i".
  EXPECT_FALSE(has_security_alert("UNAUTHOR\u0130ZED", ""));
}

}  // namespace
}  // namespace vantlecor::classify

// The recall tools over a seeded vault: one person's card, notes and own messages, by id or by
// the first name match; and the durable notes about the user, optionally by a piece of content.
#include <string>

#include "agent/tools/recall_about_contact.h"
#include "agent/tools/recall_about_user.h"
#include "read_tools_support.h"
#include "storage/identity_merge.h"

namespace vantlecor::agent::tools::testing {
namespace {

class RecallAboutContactTest : public ReadToolsTest {
 protected:
  void SetUp() override {
    ReadToolsTest::SetUp();
    linnea_ =
        person({.name = "Linnea Berg", .email = "linnea@firm.example", .aliases = {"Bergie"}, .contact_id = "c-lin"});
    teodor_ = person({.name = "Teodor Lind", .email = "teodor@firm.example", .contact_id = "c-teo"});
    hidden_ = person({.name = "Hidden Linnea", .hidden = true, .contact_id = "c-hid"});
    quiet_ = person({.name = "Quiet Quinn", .email = "quinn@firm.example", .contact_id = "c-qui"});
    merged_ = person({.name = "Old Linnea", .email = "old@firm.example"});
    ASSERT_TRUE(storage::merge_identities(*vault_, teodor_, merged_, at(0s)).value_or(false));

    for (int i = 0; i < 30; ++i) note("Linnea note " + std::to_string(i), -std::chrono::hours(i + 1), "c-lin");
    note("Linnea dismissed note", 0s, "c-lin", "Dismissed");
    note("Teodor likes sailing", -1h, "c-teo");
    note("Hidden note", -1h, "c-hid");

    std::vector<storage::BatchMessage> messages;
    for (int i = 0; i < 30; ++i)
      messages.push_back(test::seed_message("lin-" + std::to_string(i), at(-std::chrono::minutes(10 * (i + 1))),
                                            "Message " + std::to_string(i), linnea_));
    std::string long_text;
    for (int i = 0; i < 1000; ++i) long_text += "é";  // two bytes each
    long_text += std::string(4000, 'x');
    messages.push_back(test::seed_message("lin-long", at(-1min), long_text, linnea_));
    auto to_linnea = test::seed_message("to-lin", at(0s), "My reply to Linnea");
    to_linnea.direction = "outbound";
    messages.push_back(to_linnea);
    auto to_quinn = test::seed_message("to-quinn", at(0s), "Hello Quinn");
    to_quinn.direction = "outbound";
    messages.push_back(to_quinn);
    messages.push_back(test::seed_message("teo-1", at(-2h), "Sailing on Sunday?", teodor_));
    messages.push_back(test::seed_message("hid-1", at(-2h), "From the hidden one", hidden_));
    ASSERT_TRUE(test::seed_sync(*vault_, {.messages = messages}, clock_));
  }

  std::int64_t person(const test::SeedPerson& p) { return must(test::seed_person(*vault_, p)); }
  void note(const std::string& content, std::chrono::seconds shift, const std::string& contact,
            const std::string& status = "Active") {
    ASSERT_TRUE(test::seed_note(*vault_, content, kNow + shift, contact, status));
  }
  // "name / notes / messages" of a result.
  std::string summary(const std::string& arguments) {
    const Json r = ok(*tool_, arguments);
    const std::string name = r.at("contact").is_null() ? "null" : r["contact"]["display_name"].get<std::string>();
    return name + " / " + std::to_string(r.at("notes").size()) + " / " + std::to_string(r.at("recent_messages").size());
  }

  std::int64_t linnea_ = 0, teodor_ = 0, hidden_ = 0, quiet_ = 0, merged_ = 0;
  std::shared_ptr<const AgentTool> tool_ = recall_about_contact_tool();
};

TEST_F(RecallAboutContactTest, TheIdDecidesElseTheFirstVisibleLiveNameMatch) {
  const auto id = [](std::int64_t n) { return std::to_string(n); };
  const std::pair<std::string, std::string> cases[] = {
      {R"({"identity_id":)" + id(linnea_) + "}", "Linnea Berg / 20 / 8"},
      {R"({"identity_id":)" + id(linnea_) + R"(,"contact_name":"Teodor"})", "Linnea Berg / 20 / 8"},
      {R"({"identity_id":)" + id(linnea_) + R"(,"message_limit":0})", "Linnea Berg / 20 / 1"},
      {R"({"identity_id":)" + id(linnea_) + R"(,"message_limit":100})", "Linnea Berg / 20 / 25"},
      {R"({"identity_id":)" + id(linnea_) + R"(,"message_limit":null,"contact_name":null})", "Linnea Berg / 20 / 8"},
      {"[" + id(linnea_) + R"(,null,3])", "Linnea Berg / 20 / 3"},
      {R"({"contact_name":"  LINNEA  "})", "Linnea Berg / 20 / 8"},  // not the hidden or the merged one
      {R"({"contact_name":"bergie"})", "Linnea Berg / 20 / 8"},      // an alias
      {R"({"contact_name":"teodor@"})", "Teodor Lind / 1 / 1"},      // the address
      {R"({"contact_name":"t_odor"})", "Teodor Lind / 1 / 1"},       // "_" is a wildcard
      {R"({"contact_name":"hidden"})", "null / 0 / 0"},
      {R"({"contact_name":"old linnea"})", "null / 0 / 0"},
      {R"({"contact_name":"nobody"})", "null / 0 / 0"},
      {R"({"identity_id":)" + id(hidden_) + "}", "Hidden Linnea / 1 / 1"},  // only the name lookup leaves it out
      {R"({"identity_id":)" + id(merged_) + "}", "null / 0 / 0"},           // the survivor is not followed
      {R"({"identity_id":999999})", "null / 0 / 0"},
      {R"({"identity_id":)" + id(quiet_) + "}", "Quiet Quinn / 0 / 0"},  // the user's own message is not theirs
  };
  for (const auto& [arguments, expected] : cases) EXPECT_EQ(summary(arguments), expected) << arguments;
  EXPECT_EQ(base::compact(ok(*tool_, R"({"contact_name":"nobody"})")),
            R"({"contact":null,"notes":[],"recent_messages":[]})");
}

TEST_F(RecallAboutContactTest, NotesNewestFirstMessagesAsStoredAndExcerptsOfSixHundredCharacters) {
  const Json r = ok(*tool_, R"({"contact_name":"Linnea","message_limit":2})");
  EXPECT_EQ(column(r.at("notes"), "content").front(), "Linnea note 0");
  EXPECT_EQ(column(r.at("notes"), "content").back(), "Linnea note 19");
  EXPECT_EQ(r["notes"][0]["last_reinforced_at"], at(-1h));  // as stored, not in local time
  EXPECT_EQ(column(r.at("recent_messages"), "server_id"), (std::vector<std::string>{"lin-long", "lin-0"}));
  const std::string excerpt = r["recent_messages"][0]["body_excerpt"];
  std::string expected;
  for (int i = 0; i < 600; ++i) expected += "é";
  EXPECT_EQ(excerpt, expected);
  EXPECT_EQ(r["recent_messages"][1]["received_at"], "2026-05-14T17:50:00+00:00");
  EXPECT_EQ(r["recent_messages"][1]["subject"], "About lin-0");
  const Json& card = r.at("contact");
  EXPECT_EQ(card.at("identity_id"), linnea_);
  EXPECT_EQ(card.at("server_contact_id"), "");
  EXPECT_TRUE(card.at("relationship_tier").is_number_integer());
  EXPECT_TRUE(card.at("relationship_strength").is_number());

  const Json quiet = ok(*tool_, R"({"contact_name":"quinn"})").at("contact");
  EXPECT_TRUE(quiet.at("relationship_tier").is_null());
  EXPECT_TRUE(quiet.at("relationship_strength").is_null());
}

TEST_F(RecallAboutContactTest, RefusalsTellTheModelWhatToSend) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({})", "either identity_id or contact_name must be provided"},
      {R"({"contact_name":"  "})", "either identity_id or contact_name must be provided"},
      {R"({"contact_name":null,"message_limit":3})", "either identity_id or contact_name must be provided"},
      {R"({"identity_id":"5"})", "invalid type: string \"5\", expected i64"},
      {R"({"identity_id":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"query":"Linnea"})",
       "unknown field `query`, expected one of `identity_id`, `contact_name`, `message_limit`"},
      {R"([1,"a",2,3])", "invalid length 4, expected fewer elements in array"},
      {R"({"identity_id":1,"message_limit":-1})", "invalid value: integer `-1`, expected u32"},
  };
  for (const auto& [arguments, message] : cases)
    EXPECT_EQ(refusal(*tool_, arguments), std::string("Invalid arguments: ") + message) << arguments;
}

class RecallAboutUserTest : public ReadToolsTest {
 protected:
  void SetUp() override {
    ReadToolsTest::SetUp();
    must(test::seed_person(*vault_, {.name = "Mara", .contact_id = "c-mara"}));
    note("Spouse is Mara", -1h, "c-mara");
    note("Budget is 40% of revenue", -2h);
    note("Works on Vantlecor", -3h);
    note("Old spouse rumour", 0s, std::nullopt, "Dismissed");
    for (int i = 0; i < 27; ++i) note("Routine " + std::to_string(i), -std::chrono::hours(10 + i));
  }
  void note(const std::string& content, std::chrono::seconds shift,
            const std::optional<std::string>& contact = std::nullopt, const std::string& status = "Active") {
    ASSERT_TRUE(test::seed_note(*vault_, content, kNow + shift, contact, status));
  }
  std::shared_ptr<const AgentTool> tool_ = recall_about_user_tool();
};

TEST_F(RecallAboutUserTest, ActiveNotesNewestFirstNarrowedByAHint) {
  struct Case {
    const char* arguments;
    std::size_t count;
    bool filtered;
    const char* first;
  };
  const Case cases[] = {
      {R"({})", 10, false, "Spouse is Mara"},  // filed under a contact, and still the user's note
      {R"({"topic_hint":null})", 10, false, "Spouse is Mara"},
      {R"({"topic_hint":"  SPOUSE "})", 1, true, "Spouse is Mara"},
      {R"({"topic_hint":"   "})", 10, true, "Spouse is Mara"},
      {R"({"topic_hint":""})", 10, true, "Spouse is Mara"},
      {R"({"topic_hint":"budget%revenue"})", 1, true, "Budget is 40% of revenue"},  // "%" is a wildcard
      {R"({"topic_hint":"vantl_cor"})", 1, true, "Works on Vantlecor"},
      {R"({"limit":0})", 1, false, "Spouse is Mara"},
      {R"({"limit":40})", 25, false, "Spouse is Mara"},
      {R"({"topic_hint":"rumour"})", 0, true, nullptr},  // only active notes
      {R"(["routine",3])", 3, true, "Routine 0"},
  };
  for (const auto& c : cases) {
    const Json r = ok(*tool_, c.arguments);
    EXPECT_EQ(r.at("count"), c.count) << c.arguments;
    EXPECT_EQ(r.at("notes").size(), c.count) << c.arguments;
    EXPECT_EQ(r.at("filtered_by_hint"), c.filtered) << c.arguments;
    if (c.first) EXPECT_EQ(r["notes"][0]["content"], c.first) << c.arguments;
  }
  const Json one = ok(*tool_, R"({"topic_hint":"spouse"})");
  EXPECT_EQ(base::compact(one["notes"][0]),
            R"({"category":"fact","confidence":0.75,"contact_server_id":"c-mara","content":"Spouse is Mara",)"
            R"("last_reinforced_at":"2026-05-14T17:00:00+00:00","server_note_id":)" +
                base::compact(one["notes"][0]["server_note_id"]) + R"(,"source":"seed"})");
  EXPECT_TRUE(base::compact(ok(*tool_, "{}")).starts_with(R"({"count":10,"filtered_by_hint":false,"notes":[)"));
}

}  // namespace
}  // namespace vantlecor::agent::tools::testing

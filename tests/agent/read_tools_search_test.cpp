// The search tools over a seeded vault: messages by keyword, channel, sender and time; people by
// name, address or alias; episodic summaries by any of their words; briefs within the budget.
#include <string>

#include "agent/tools/read_briefs.h"
#include "agent/tools/search_contacts.h"
#include "agent/tools/search_memories.h"
#include "agent/tools/search_messages.h"
#include "read_tools_support.h"
#include "storage/identity_merge.h"

namespace vantlecor::agent::tools::testing {
namespace {

using Ids = std::vector<std::string>;

class SearchMessagesTest : public ReadToolsTest {
 protected:
  void SetUp() override {
    ReadToolsTest::SetUp();
    std::vector<storage::BatchMessage> messages;
    auto add = [&](std::string id, std::string received, std::string channel, std::string sender, std::string body,
                   std::optional<std::string> subject) {
      auto m = test::seed_message(std::move(id), std::move(received), std::move(body));
      m.channel_type = std::move(channel);
      m.sender_raw = std::move(sender);
      m.subject = std::move(subject);
      messages.push_back(std::move(m));
    };
    add("m1", at(-1h), "email", "Ann Lee <ann@firm.example>", "The quarterly budget is ready.", "Budget");
    add("m2", at(-2h), "slack", "@teodor", "Offer details attached.", std::nullopt);
    add("m3", at(-3h), "MySlackConnect", "@marlow", "Lunch on Friday?", "Lunch");
    add("m4", at(-24h), "sms", "+15550100", "Sale: 50% off, today_only.", std::nullopt);
    add("m5", "last week", "email", "bob@firm.example", "Old note.", "Old");
    for (int i = 0; i < 12; ++i)
      add("bulk" + std::to_string(i), at(-48h - std::chrono::minutes(i)), "email", "news@list.example",
          "Newsletter " + std::to_string(i), "News");
    ASSERT_TRUE(test::seed_sync(*vault_, {.messages = messages}, clock_));
  }
  Ids ids(std::string_view arguments) { return column(ok(*tool_, arguments).at("messages"), "server_id"); }

  std::shared_ptr<const AgentTool> tool_ = search_messages_tool();
};

TEST_F(SearchMessagesTest, FiltersCombineAndTheNewestComeFirst) {
  const Ids newest = {"m5", "m1", "m2", "m3", "m4", "bulk0", "bulk1", "bulk2", "bulk3", "bulk4", "bulk5", "bulk6"};
  const std::pair<const char*, Ids> cases[] = {
      {R"({})", newest},  // a stored time that is no timestamp sorts after every digit
      {R"({"query":"   "})", newest},
      {R"({"query":null,"channel":null,"limit":null})", newest},
      {R"({"query":" BUDGET "})", {"m1"}},
      {R"({"query":"lunch"})", {"m3"}},   // the subject
      {R"({"query":"teodor"})", {"m2"}},  // the sender
      {R"({"channel":"slack"})", {"m2", "m3"}},
      {R"({"channel":"Slack","sender":"marlow"})", {"m3"}},
      {R"({"query":"50%"})", {"m4"}},
      {R"({"query":"%"})", newest},  // a wildcard, not a literal percent sign
      {R"({"query":"today_only"})", {"m4"}},
      {R"({"query":"budget","channel":"sms"})", {}},
      {R"({"min_timestamp":"2026-05-14T15:00:00+00:00","max_timestamp":"2026-05-14T17:00:00+00:00"})",
       {"m1", "m2", "m3"}},
      {R"({"max_timestamp":""})", {}},  // the empty text sorts below every stored time
      {R"({"min_timestamp":"","limit":2})", {"m5", "m1"}},
      {R"({"limit":0})", {"m5"}},
      {R"({"query":"nobody-writes-this"})", {}},
  };
  for (const auto& [arguments, expected] : cases) EXPECT_EQ(ids(arguments), expected) << arguments;
  EXPECT_EQ(ok(*tool_, R"({"limit":100})").at("count"), 17);  // all of them: the cap of 40 is not reached
  EXPECT_EQ(ok(*tool_, R"({"sender":"news","limit":3})").at("count"), 3);
}

TEST_F(SearchMessagesTest, ReceiveTimesAreShownInLocalTimeAndOtherTextsAsStored) {
  const Json result = ok(*tool_, R"({"channel":"email","limit":2})");
  EXPECT_EQ(
      base::compact(result),
      R"({"count":2,"messages":[)"
      R"({"body_excerpt":"Old note.","channel_type":"email","received_at":"last week","reply_needed":false,)"
      R"("sender_raw":"bob@firm.example","server_id":"m5","subject":"Old","thread_id":"th-m5",)"
      R"("waiting_on_user":false},)"
      R"({"body_excerpt":"The quarterly budget is ready.","channel_type":"email",)"
      R"("received_at":"Thu May 14, 2026 11:00 AM","reply_needed":false,"sender_raw":"Ann Lee <ann@firm.example>",)"
      R"("server_id":"m1","subject":"Budget","thread_id":"th-m1","waiting_on_user":false}]})");
  test::ScopedTimeZone tokyo("Asia/Tokyo");
  EXPECT_EQ(ok(*tool_, R"({"query":"budget"})")["messages"][0]["received_at"], "Fri May 15, 2026 2:00 AM");
}

class SearchContactsTest : public ReadToolsTest {
 protected:
  void SetUp() override {
    ReadToolsTest::SetUp();
    anabel_ =
        must(test::seed_person(*vault_, {.name = "Anabel Ortiz", .email = "anabel@example.com", .aliases = {"ana"}}));
    q_ = must(test::seed_person(*vault_, {.name = "Mr Q", .email = "q.ANA@example.com"}));
    zed_ = must(test::seed_person(*vault_, {.name = "Zed", .aliases = {"zana", "z%q_r", "ANAZ"}}));
    must(test::seed_person(*vault_, {.name = "Hidden Ana", .hidden = true}));
    const auto merged = must(test::seed_person(*vault_, {.name = "Merged Ana"}));
    ASSERT_TRUE(storage::merge_identities(*vault_, anabel_, merged, at(0s)).value_or(false));
    for (int i = 0; i < 30; ++i) must(test::seed_person(*vault_, {.name = "Many " + std::to_string(i)}));
  }
  std::int64_t anabel_ = 0, q_ = 0, zed_ = 0;
  std::shared_ptr<const AgentTool> tool_ = search_contacts_tool();
};

TEST_F(SearchContactsTest, MatchesNamesAddressesAndAliasesOfVisibleLivePeopleOnce) {
  const std::pair<const char*, std::size_t> cases[] = {
      {R"({"query":" ANA "})", 3},          // Anabel by name and alias once, Mr Q by address, Zed by aliases
      {R"({"query":"ana","limit":0})", 1},  //
      {R"({"query":"many"})", 8},           // the default
      {R"({"query":"many","limit":30})", 25},
      {R"({"query":"many","limit":null})", 8},
      {R"({"query":"a_a"})", 3},  // "_" is a wildcard
      {R"({"query":"%q_"})", 2},  // so is "%": Mr Q's "q.", Zed's "q_"
      {R"({"query":"hidden"})", 0},
      {R"({"query":"merged ana"})", 1},  // the survivor, who took the merged one's alias
      {R"({"query":"nobody"})", 0},
  };
  for (const auto& [arguments, count] : cases) {
    const Json result = ok(*tool_, arguments);
    EXPECT_EQ(result.at("count"), count) << arguments;
    EXPECT_EQ(result.at("contacts").size(), count) << arguments;
    EXPECT_EQ(result.at("query"), Json::parse(arguments).at("query")) << arguments;  // untrimmed
  }
  EXPECT_EQ(base::compact(ok(*tool_, R"({"query":"  ZED"})")),
            R"({"contacts":[{"display_name":"Zed","email_address":null,"identity_id":)" + std::to_string(zed_) +
                R"(,"is_vip":false,"last_seen_at":null,"relationship_strength":null,"relationship_tier":null,)"
                R"("server_contact_id":""}],"count":1,"query":"  ZED"})");
  EXPECT_EQ(ok(*tool_, R"({"query":"merged ana"})")["contacts"][0]["identity_id"], anabel_);
  EXPECT_EQ(refusal(*tool_, R"({"query":" \t "})"), "Invalid arguments: query must not be empty");
}

class SearchMemoriesTest : public ReadToolsTest {
 protected:
  void SetUp() override {
    ReadToolsTest::SetUp();
    std::vector<storage::BatchMemory> memories = {
        {.server_memory_id = "k1",
         .sensitivity_tier = "HIGH",
         .content = "Budget talks with the bank",
         .created_at = at(-72h),
         .updated_at = at(0s),
         .topic_key = "finance"},
        {.server_memory_id = "k2",
         .sensitivity_tier = "LOW",
         .content = "Launch plan for the spring season with the whole team",
         .created_at = at(-48h),
         .updated_at = at(0s)},
        {.server_memory_id = "k3",
         .sensitivity_tier = "MEDIUM",
         .content = "Budget for the launch party, launch day",
         .created_at = "undated",
         .updated_at = at(0s),
         .topic_key = "events"},
    };
    for (int i = 0; i < 40; ++i)
      memories.push_back({.server_memory_id = "r" + std::to_string(i),
                          .sensitivity_tier = "LOW",
                          .content = "Routine standup " + std::to_string(i),
                          .created_at = at(-1h),
                          .updated_at = at(0s)});
    ASSERT_TRUE(test::seed_sync(*vault_, {.memories = memories}, clock_));
  }
  std::vector<std::string> contents(std::string_view arguments) {
    return column(ok(*tool_, arguments).at("memories"), "content");
  }
  std::shared_ptr<const AgentTool> tool_ = search_memories_tool();
};

TEST_F(SearchMemoriesTest, AnyWordMatchesBestFirstWithTheSensitiveLeftOutOnRequest) {
  const std::string k1 = "Budget talks with the bank", k2 = "Launch plan for the spring season with the whole team",
                    k3 = "Budget for the launch party, launch day";
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {R"({"query":"budget launch"})", {k3, k1, k2}},
      {"{\"query\":\"\u3000bank\u00a0\\tspring \"}", {k1, k2}},  // Unicode white space separates words
      {R"({"query":"\"bank\""})", {k1}},
      {R"({"query":"budget","exclude_sensitive":true})", {k3}},
      {R"({"query":"budget","exclude_sensitive":false})", {k1, k3}},  // the shorter text ranks higher
      {R"({"query":"budget launch","min_timestamp":"2026-05-12T00:00:00+00:00"})", {k3, k2}},  // "undated" sorts high
      {R"({"query":"budget launch","max_timestamp":"2026-05-12T00:00:00+00:00"})", {k1}},
      {R"({"query":"nothing"})", {}},
  };
  for (const auto& [arguments, expected] : cases) EXPECT_EQ(contents(arguments), expected) << arguments;
  const std::pair<const char*, std::size_t> limits[] = {{R"({"query":"routine"})", 10},
                                                        {R"({"query":"routine","limit":0})", 1},
                                                        {R"({"query":"routine","limit":50})", 30}};
  for (const auto& [arguments, count] : limits) EXPECT_EQ(ok(*tool_, arguments).at("count"), count) << arguments;
}

TEST_F(SearchMemoriesTest, EachMemoryWithItsLocalTimeAndTopic) {
  EXPECT_EQ(base::compact(ok(*tool_, R"({"query":" bank spring "})")),
            R"({"count":2,"memories":[)"
            R"({"captured_at":"Mon May 11, 2026 12:00 PM","content":"Budget talks with the bank",)"
            R"("sensitivity_tier":"HIGH","topic_key":"finance"},)"
            R"({"captured_at":"Tue May 12, 2026 12:00 PM",)"
            R"("content":"Launch plan for the spring season with the whole team",)"
            R"("sensitivity_tier":"LOW","topic_key":null}],"query":" bank spring "})");
  EXPECT_EQ(ok(*tool_, R"({"query":"party"})")["memories"][0]["captured_at"], "undated");
  EXPECT_EQ(refusal(*tool_, R"({"query":"  "})"), "Invalid arguments: query must not be empty");
  EXPECT_EQ(refusal(*tool_, R"({"query":"bank","exclude_sensitive":null})"),
            "Invalid arguments: invalid type: null, expected a boolean");
}

class ReadBriefsTest : public ReadToolsTest {
 protected:
  void brief(const std::string& title, std::size_t bytes, std::string updated, bool pinned = false,
             bool enabled = true) {
    ASSERT_TRUE(test::seed_brief(*vault_, title, std::string(bytes, 'x'), pinned, enabled, updated));
  }
  // Each listed brief as "title" (given in full) or "title*" (named only).
  std::vector<std::string> listed(std::string_view arguments) {
    const Json result = ok(*tool_, arguments);
    std::vector<std::string> out = column(result.at("briefs"), "title");
    if (result.contains("briefsContentOmittedForSpace"))
      for (const auto& title : column(result["briefsContentOmittedForSpace"], "title")) out.push_back(title + "*");
    return out;
  }
  std::shared_ptr<const AgentTool> tool_ = read_briefs_tool();
};

TEST_F(ReadBriefsTest, TheBudgetNamesWhatDoesNotFitAndLaterBriefsMayStillFit) {
  brief("About Me", 25'000, "2026-05-03T00:00:00Z");
  brief("Business FAQ", 10'000, "2026-05-02T00:00:00Z");
  brief("Do's & Don'ts", 4'000, "2026-05-01T00:00:00Z");
  brief("Pinned Pitch", 0, "2026-01-01T00:00:00Z", true);
  brief("Old Draft", 10, "2026-05-09T00:00:00Z", false, false);
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {R"({})", {"Pinned Pitch", "About Me", "Do's & Don'ts", "Business FAQ*"}},
      {R"({"title_hint":null})", {"Pinned Pitch", "About Me", "Do's & Don'ts", "Business FAQ*"}},
      {R"({"title_hint":"faq"})", {"Business FAQ"}},
      {R"({"title_hint":"ABOUT"})", {"About Me"}},
      {R"({"title_hint":"about "})", {"About Me"}},  // the space before "Me"
      {R"({"title_hint":"me "})", {}},               // not trimmed: "Me" ends the title
      {R"({"title_hint":""})", {"Pinned Pitch", "About Me", "Do's & Don'ts", "Business FAQ*"}},
      {R"({"title_hint":"draft"})", {}},  // disabled
  };
  for (const auto& [arguments, expected] : cases) EXPECT_EQ(listed(arguments), expected) << arguments;

  const Json all = ok(*tool_, "{}");
  EXPECT_EQ(all.at("count"), 4);
  EXPECT_EQ(
      all.at("note"),
      "User-authored and authoritative \u2014 these win over retrieved snippets on conflict. Some briefs exceeded "
      "the response budget and are listed by title only \u2014 call read_briefs again with a title_hint to read "
      "one of them in full.");
  EXPECT_EQ(base::compact(all["briefsContentOmittedForSpace"]),
            R"([{"contentOmitted":true,"pinned":false,"title":"Business FAQ"}])");
  EXPECT_EQ(
      all["briefs"][0],
      (Json{{"title", "Pinned Pitch"}, {"content", ""}, {"pinned", true}, {"lastEdited", "2026-01-01T00:00:00Z"}}));
  const Json none = ok(*tool_, R"({"title_hint":"zzz"})");
  EXPECT_EQ(base::compact(none),
            "{\"briefs\":[],\"count\":0,\"note\":\"User-authored and authoritative \u2014 these win over retrieved "
            "snippets on conflict.\"}");
}

TEST_F(ReadBriefsTest, ExactlyTheBudgetFitsAndOneByteMoreDoesNot) {
  brief("First", 20'000, "2026-05-02T00:00:00Z");
  brief("Second", 10'000, "2026-05-01T00:00:00Z");
  EXPECT_EQ(listed("{}"), (std::vector<std::string>{"First", "Second"}));
  brief("Alone", 30'001, "2026-05-03T00:00:00Z");
  EXPECT_EQ(listed("{}"), (std::vector<std::string>{"First", "Second", "Alone*"}));
  EXPECT_EQ(listed(R"({"title_hint":"alone"})"), (std::vector<std::string>{"Alone*"}));
}

}  // namespace
}  // namespace vantlecor::agent::tools::testing

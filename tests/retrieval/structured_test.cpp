// The structured message retriever on a vault written through the channel sync, as the cloud
// sync writes it: who counts as a party, channel names and nicknames, the count and existence
// sentences, row limits, captured chat turns beside the messages, and the merge into a ranked
// pool.
#include <gtest/gtest.h>

#include "retrieval/structured.h"
#include "storage/assistant_notes.h"
#include "storage/channel_store_support.h"
#include "support/log_capture.h"

namespace vantlecor::retrieval {
namespace {

using plan::DataType;
using plan::MessageDirection;
using plan::PartyFilter;
using plan::PartyRole;
using plan::QueryIntent;
using plan::StructuredPlan;

class StructuredRetrieverTest : public storage::test::ChannelVaultTest {
 protected:
  void SetUp() override {
    ChannelVaultTest::SetUp();
    auto m1 = message("m1", "2026-03-09T10:00:00Z");
    m1.body = "Invoice attached";
    m1.subject = "Invoice";
    m1.sender_raw = "Ann Lee <ann@firm.com>";
    auto m2 = message("m2", "2026-03-09T11:00:00Z");
    m2.direction = "outbound";
    m2.sender_raw = "Me <me@home.example>";
    m2.recipients_json = R"(["ann@firm.com"])";
    m2.body = "Thanks, paying today";
    m2.subject = "";
    auto m3 = message("m3", "2026-03-09T12:00:00Z");
    m3.channel_type = "slack";
    m3.sender_raw = "Bob";
    m3.body = "standup moved to ten";
    m3.thread_id = "th-2";
    auto m4 = message("m4", "2026-03-08T09:00:00Z");
    m4.sender_raw = "first_last@example.com";
    m4.body = "from the underscore address";
    m4.thread_id = "th-3";
    auto m5 = message("m5", "2026-03-08T09:30:00Z");
    m5.sender_raw = "firstXlast@example.com";
    m5.body = "from the other address";
    m5.thread_id = "th-4";
    apply_ok({m1, m2, m3, m4, m5});
    exec(
        "INSERT INTO captured_messages (thread_key, app_name, sender, is_from_user, content_time, text, text_hash, "
        "created_at) VALUES "
        "('Chat: Ann', 'Chat', 'ann lee  <ann@firm.com>', 0, '2026-03-09T10:05:00Z', 'INVOICE   attached', 'h1', 'c'),"
        "('Chat: Ann', 'Chat', 'Ann Lee <ann@firm.com>', 0, '2026-03-09T13:00:00Z', 'see you friday', 'h2', 'c'),"
        "('Chat: Ann', 'Chat', 'Me', 1, '2026-03-09T13:05:00Z', 'great', 'h3', 'c')");
  }

  VaultReads reads() { return {.storage = storage_, .pool = &pool_, .clock = &clock_}; }

  std::vector<RetrievalCandidate> run(const StructuredPlan& plan, std::optional<TimeWindow> window = std::nullopt) {
    return structured_count_messages(plan, reads(), window);
  }

  static StructuredPlan with_party(QueryIntent intent, std::string name, PartyRole role = PartyRole::From) {
    return {.intent = intent, .party = PartyFilter{.role = role, .name_or_email = std::move(name)}};
  }

  static std::vector<std::string> texts(const std::vector<RetrievalCandidate>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.text);
    return out;
  }

  base::ThreadPool pool_{2};
};

TEST_F(StructuredRetrieverTest, CountSentencesNicknamesAndTheEscapedParty) {
  ASSERT_TRUE(storage::insert_assistant_note(*storage_, {.content = "You refer to Ann Lee as \u201CAnnie\u201D.",
                                                         .category = "Person",
                                                         .source = "AutoExtracted",
                                                         .status = "Active"}));
  struct Case {
    const char* name;
    StructuredPlan plan;
    std::optional<TimeWindow> window;
    std::string sentence;
  };
  StructuredPlan received = with_party(QueryIntent::Count, "  ANNIE ");
  received.direction = MessageDirection::Received;
  StructuredPlan sent = with_party(QueryIntent::Count, "ann@firm.com", PartyRole::To);
  sent.direction = MessageDirection::Sent;
  const std::vector<Case> cases = {
      {"a nickname from the notes", received, std::nullopt,
       "Deterministic count from the vault: 1 received message match this query."},
      {"one sent message", sent, std::nullopt, "Deterministic count from the vault: 1 sent message match this query."},
      {"no e-mails in the span",
       {.intent = QueryIntent::Count, .data_types = {DataType::Email}},
       TimeWindow{"2025-01-01T00:00:00Z", "2025-02-01T00:00:00Z"},
       "Deterministic count from the vault: 0 emails match this query."},
      {"an underscore is a character, not a wildcard", with_party(QueryIntent::Count, "first_last@example.com"),
       std::nullopt, "Deterministic count from the vault: 1 message match this query."},
      {"a percent sign too", with_party(QueryIntent::Count, "%"), std::nullopt,
       "Deterministic count from the vault: 0 messages match this query."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = run(c.plan, c.window);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, "structured:count");
    EXPECT_EQ(found[0].source_type, "StructuredAnswer");
    EXPECT_EQ(found[0].text, c.sentence);
    EXPECT_EQ(found[0].hits.front().retriever, "structured-count");
  }
}

TEST_F(StructuredRetrieverTest, WhoCountsAsAPartyAndWhatIsListed) {
  test::LogCapture log;
  // A pronoun is no party, and a listing of any kind without one asks nothing.
  StructuredPlan her = with_party(QueryIntent::List, "her");
  EXPECT_TRUE(run(her).empty());
  EXPECT_EQ(log.count("structured retriever: firing"), 0);

  // A stored channel type filters by channel; no captured turns are read.
  auto slack = run(with_party(QueryIntent::List, "Slack"));
  EXPECT_EQ(texts(slack), std::vector<std::string>{"standup moved to ten"});
  auto firing = log.find("structured retriever: firing");
  ASSERT_TRUE(firing);
  EXPECT_EQ(firing->fields.at("channel"), "slack");
  EXPECT_EQ(firing->fields.at("has_party"), "false");
  EXPECT_EQ(log.find("structured retriever: rows fetched")->fields.at("captured_turns"), "0");

  // Ann's message and her captured turns, newest first; the captured copy of the message goes.
  log.clear();
  auto ann = run(with_party(QueryIntent::List, "ann"));
  EXPECT_EQ(texts(ann), (std::vector<std::string>{"Ann Lee <ann@firm.com>: see you friday", "Invoice attached"}));
  EXPECT_EQ(ann[0].id, "captured:Chat: Ann:2026-03-09T13:00:00Z");
  EXPECT_EQ(ann[0].source_type, "CapturedMessage");
  EXPECT_EQ(ann[0].origin, "Chat");
  EXPECT_EQ(ann[1].title, "Invoice");
  EXPECT_EQ(ann[1].source_id, "Ann Lee <ann@firm.com>");
  EXPECT_EQ(ann[1].origin, "email");
  EXPECT_FLOAT_EQ(ann[1].score, 0.99f);
  EXPECT_EQ(ann[1].hits.front().retriever, "structured-recency");
  EXPECT_EQ(ann[1].hits.front().rank, 2u);
  EXPECT_EQ(log.find("structured retriever: rows fetched")->fields.at("captured_turns"), "2");

  // Existence: rows when there are some, else one sentence.
  EXPECT_EQ(run(with_party(QueryIntent::Exists, "ann")).size(), 2u);
  const auto none = run(with_party(QueryIntent::Exists, "zed"));
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].id, "structured:exists-none");
  EXPECT_EQ(none[0].text, "Deterministic check of the vault: no messages match this query.");
  EXPECT_TRUE(run(with_party(QueryIntent::List, "zed")).empty());

  // A sent listing to Ann: the message to her, and the user's own turn in her chat.
  StructuredPlan mine = with_party(QueryIntent::List, "ann", PartyRole::To);
  mine.direction = MessageDirection::Sent;
  const auto sent = run(mine);
  EXPECT_EQ(texts(sent), (std::vector<std::string>{"You: great", "Thanks, paying today"}));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].title, "(no subject)");
}

TEST_F(StructuredRetrieverTest, RowLimits) {
  struct Case {
    QueryIntent intent;
    std::optional<std::uint32_t> limit;
    std::string want;
  };
  for (const auto& c : std::vector<Case>{{QueryIntent::List, 500, "200"},
                                         {QueryIntent::List, 0, "1"},
                                         {QueryIntent::List, std::nullopt, "50"},
                                         {QueryIntent::Lookup, std::nullopt, "5"},
                                         {QueryIntent::Recency, 80, "50"},
                                         {QueryIntent::Exists, 80, "5"}}) {
    StructuredPlan plan = with_party(c.intent, "ann");
    plan.limit = c.limit;
    test::LogCapture log;
    (void)run(plan);
    const auto firing = log.find("structured retriever: firing");
    ASSERT_TRUE(firing);
    EXPECT_EQ(firing->fields.at("limit"), c.want);
  }
}

TEST_F(StructuredRetrieverTest, RowsLeadThePoolAndTheOverflowFollowsIt) {
  std::vector<storage::BatchMessage> bulk;
  for (int i = 0; i < 15; ++i) {
    auto m = message("bulk" + std::to_string(i),
                     "2026-03-07T10:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ":00Z");
    m.sender_raw = "Bulk Sender <bulk@news.example>";
    m.body = "issue " + std::to_string(i);
    m.thread_id = "bulk-" + std::to_string(i);
    bulk.push_back(m);
  }
  apply_ok(bulk);
  const StructuredPlan plan = with_party(QueryIntent::List, "bulk sender");
  const auto rows = run(plan);
  ASSERT_EQ(rows.size(), 15u);
  std::vector<RetrievalCandidate> pool;
  for (int i = 0; i < 19; ++i) {
    RetrievalCandidate c;
    c.id = "pool" + std::to_string(i);
    c.source_type = i == 3 ? "ScreenCapture" : "Document";
    pool.push_back(c);
  }
  pool.insert(pool.begin() + 5, rows[13]);  // a row the pool found too
  const auto merged = structured_retrieve(pool, plan, reads(), std::nullopt);
  ASSERT_EQ(merged.size(), 12u + 19u + 3u);
  for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(merged[i].id, rows[i].id);
  EXPECT_EQ(merged[12].id, "pool0");
  EXPECT_EQ(merged[30].id, "pool18");
  EXPECT_EQ(merged[31].id, rows[12].id);
  EXPECT_EQ(merged[33].id, rows[14].id);

  // A recency question about a person drops the screen captures, but only when rows came.
  StructuredPlan recency = with_party(QueryIntent::Recency, "bulk sender");
  const auto recent = structured_retrieve(pool, recency, reads(), std::nullopt);
  EXPECT_EQ(recent.size(), 5u + 19u);
  for (const auto& c : recent) EXPECT_NE(c.source_type, "ScreenCapture");
  StructuredPlan nobody = with_party(QueryIntent::Recency, "zed");
  EXPECT_EQ(structured_retrieve(pool, nobody, reads(), std::nullopt).size(), pool.size());
}

TEST(CollapseWhitespace, WordsJoinedByOneSpaceInLowerCase) {
  EXPECT_EQ(collapse_whitespace("  Ada\tLOVELACE\n "), "ada lovelace");
  EXPECT_EQ(collapse_whitespace(""), "");
}

}  // namespace
}  // namespace vantlecor::retrieval

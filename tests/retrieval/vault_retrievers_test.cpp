// The word retrievers over the vault on a real migrated vault with its read pool: recent
// screen captures that name the question's words, the channel memories with their access
// boost, and the channel messages that wait on the user.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>

#include "base/time.h"
#include "retrieval/channel.h"
#include "retrieval/entity_captures.h"
#include "storage/relationship_support.h"
#include "support/log_capture.h"

namespace vantlecor::retrieval {
namespace {

using namespace std::chrono_literals;
using storage::test::Item;

constexpr std::string_view kVaultTarget = "vantlecor_desktop_lib::retrieval";
// 2026-03-10T12:00:00Z
constexpr base::SystemTime kVaultNow{std::chrono::seconds(1773144000)};

float vault_rr(std::uint32_t rank) { return 1.0f / (static_cast<float>(rank) + 60.0f); }

std::string vault_minutes_ago(int minutes) {
  return base::format_rfc3339(kVaultNow - std::chrono::minutes(minutes), base::Fraction::None, base::Zone::Colon);
}

std::vector<std::string> vault_ids(const std::vector<RetrievalCandidate>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.id);
  return out;
}

class VaultRetrievers : public storage::test::TripleVaultTest {
 protected:
  void SetUp() override {
    TripleVaultTest::SetUp();
    reads_ = VaultReads{.storage = storage_, .pool = &pool_, .clock = &clock_};
  }

  // A screen capture of at least 80 characters: `words` padded with filler.
  void capture(const std::string& id, const std::string& timestamp, const std::string& words,
               std::optional<std::string> app = "firefox-esr", std::optional<std::string> title = "Notes") {
    put(Item{.id = id,
             .source_type = "ScreenCapture",
             .timestamp = timestamp,
             .title = std::move(title),
             .text = words + " and some filler text so that the capture is long enough to count as evidence here.",
             .app_name = std::move(app)});
  }

  std::vector<RetrievalCandidate> captures(std::string_view question, std::optional<TimeWindow> window = std::nullopt,
                                           bool armed = true) {
    return retrieve_entity_captures(reads_, question, window, armed);
  }

  void memory(const std::string& id, const std::string& content, int reads, std::optional<std::string> last_read,
              std::optional<std::string> topic = std::nullopt, const std::string& tier = "LOW") {
    exec(fmt::format(
        "INSERT INTO channel_memories (server_memory_id, sensitivity_tier, content, created_at, updated_at, "
        "topic_key, access_count, last_accessed_at) VALUES ('{}', '{}', '{}', '2026-03-01T00:00:00Z', 'u', {}, {}, {})",
        id, tier, content, topic ? "'" + *topic + "'" : "NULL", reads, last_read ? "'" + *last_read + "'" : "NULL"));
  }
  void backfill_done(const std::string& value = "true") {
    exec("INSERT OR REPLACE INTO sync_state (key, value) VALUES ('backfill_complete', '" + value + "')");
  }

  // A message that needs the user, received at `received_at`.
  void flagged(const std::string& id, const std::string& received_at, bool reply, bool waiting, int level,
               const std::string& text, std::optional<std::string> title = "Friday") {
    put(Item{.id = id,
             .source_type = "ChannelEmail",
             .source_id = id,
             .timestamp = received_at,
             .title = title,
             .text = text});
    exec(fmt::format(
        "INSERT INTO channel_messages_index (content_item_id, server_id, channel_type, received_at, direction, "
        "reply_needed, waiting_on_user, interruption_level) VALUES ('{0}', '{0}', 'email', '{1}', 'inbound', {2}, "
        "{3}, {4})",
        id, received_at, reply ? 1 : 0, waiting ? 1 : 0, level));
  }

  base::ThreadPool pool_{4};
  base::ManualClock clock_{kVaultNow};
  VaultReads reads_;
};

TEST_F(VaultRetrievers, CapturesOfAllTermsMergeNewestFirstWithTiesByBestPosition) {
  // "lantern" lists tied at position 1; "budget" lists shared at position 3 and "harbour" at
  // position 0. Both were captured at the same time: the better position comes first, though
  // tied was merged first. A chat tool's capture still takes its position in a list.
  capture("lantern-new", vault_minutes_ago(5), "lantern");
  capture("tied", vault_minutes_ago(10), "lantern");
  capture("b0", vault_minutes_ago(1), "budget");
  capture("b1", vault_minutes_ago(2), "budget");
  capture("b-chat", vault_minutes_ago(3), "budget", "ChatGPT.exe");
  capture("shared", vault_minutes_ago(10), "budget harbour");
  test::LogCapture log;
  const auto found = captures("the lantern, the budget and the harbour");
  EXPECT_EQ(vault_ids(found), (std::vector<std::string>{"b0", "b1", "lantern-new", "shared", "tied"}));
  for (std::size_t i = 0; i < found.size(); ++i) {
    const auto rank = static_cast<std::uint32_t>(i + 1);
    EXPECT_FLOAT_EQ(found[i].score, vault_rr(rank));
    ASSERT_EQ(found[i].hits.size(), 1u);
    EXPECT_EQ(found[i].hits[0].retriever, "entity-captures");
    EXPECT_EQ(found[i].hits[0].rank, rank);
  }
  EXPECT_EQ(found[0].source_type, "ScreenCapture");
  EXPECT_EQ(found[0].title, "Notes");
  EXPECT_EQ(found[0].origin, "firefox-esr");
  EXPECT_EQ(found[0].source_id, std::nullopt);
  EXPECT_EQ(found[0].text.substr(0, 7), "budget ");
  EXPECT_TRUE(log.messages(kVaultTarget).empty());
}

TEST_F(VaultRetrievers, CapturesLeaveOutAiChatToolsAndFillDefaults) {
  capture("chat-app", vault_minutes_ago(1), "roadmap", "CHATGPT.EXE");
  capture("chat-linux", vault_minutes_ago(2), "roadmap", "claude");
  capture("chat-title", vault_minutes_ago(3), "roadmap", "firefox-esr", "Roadmap ideas - chatgpt.com");
  capture("plain", vault_minutes_ago(4), "roadmap", std::nullopt, std::nullopt);
  const auto found = captures("roadmap");
  ASSERT_EQ(vault_ids(found), (std::vector<std::string>{"plain"}));
  EXPECT_EQ(found[0].title, "Screen capture");
  EXPECT_EQ(found[0].origin, std::nullopt);
}

TEST_F(VaultRetrievers, CapturesTakeTheirWindowOrTheLastSixHours) {
  capture("recent", vault_minutes_ago(60), "invoice");
  capture("old", vault_minutes_ago(7 * 60), "invoice");
  struct Case {
    std::optional<TimeWindow> window;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {std::nullopt, {"recent"}},
      {TimeWindow{}, {"recent"}},
      {TimeWindow{.min_timestamp = vault_minutes_ago(8 * 60)}, {"recent", "old"}},
      {TimeWindow{.max_timestamp = vault_minutes_ago(30)}, {"recent"}},
      // Only an upper bound older than six hours ago: the default start lies after it.
      {TimeWindow{.max_timestamp = vault_minutes_ago(6 * 60 + 30)}, {}},
      {TimeWindow{vault_minutes_ago(8 * 60), vault_minutes_ago(6 * 60)}, {"old"}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(vault_ids(captures("invoice", cases[i].window)), cases[i].want) << i;
}

TEST_F(VaultRetrievers, CapturesAreCappedAtTheNewest25) {
  // Capture i holds "quarterly" and "term{i / 8}"; each word's lookup gives its newest 8.
  for (int i = 0; i < 30; ++i)
    capture(fmt::format("c{:02}", i), vault_minutes_ago(100 - i), fmt::format("quarterly term{}", i / 8));
  const auto repeated = captures("quarterly quarterly quarterly quarterly");
  ASSERT_EQ(repeated.size(), 8u);  // a repeated word finds the same captures, each once
  EXPECT_EQ(repeated[0].id, "c29");
  const auto capped = captures("term0 term1 term2 term3");
  ASSERT_EQ(capped.size(), 25u);
  EXPECT_EQ(capped.front().id, "c29");
  EXPECT_EQ(capped.back().id, "c05");
  EXPECT_FLOAT_EQ(capped.front().score, vault_rr(1));
  EXPECT_FLOAT_EQ(capped.back().score, vault_rr(25));
}

TEST_F(VaultRetrievers, CapturesNeedArmingAndContentWords) {
  capture("one", vault_minutes_ago(1), "roadmap what");
  storage::test::SqlTrace trace(connections());
  EXPECT_TRUE(captures("roadmap", std::nullopt, false).empty());
  EXPECT_TRUE(captures("What is the? And what?").empty());
  EXPECT_TRUE(trace.runs().empty());
  EXPECT_EQ(vault_ids(captures("ROADMAP!")), (std::vector<std::string>{"one"}));
}

TEST_F(VaultRetrievers, EveryFailedLookupIsLoggedOnce) {
  capture("one", vault_minutes_ago(1), "roadmap");
  exec("ALTER TABLE content_items RENAME TO content_items_gone");
  test::LogCapture log;
  EXPECT_TRUE(captures("roadmap budget").empty());
  std::size_t warnings = 0;
  for (const auto& e : log.events()) {
    if (e.target != kVaultTarget) continue;
    EXPECT_EQ(e.message, "retrieve_entity_captures: storage error");
    EXPECT_NE(e.fields.at("error").find("list_captures_matching_in_window"), std::string::npos);
    ++warnings;
  }
  EXPECT_EQ(warnings, 2u);
}

TEST_F(VaultRetrievers, MemoryTermsAreLongLetterRunsLowerCasedWithRepeats) {
  struct Case {
    std::string question;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"QA ok?", {}},
      {"the Q3 roadmap", {"the", "roadmap"}},
      {"Roadmap, ROADMAP; Straße", {"roadmap", "roadmap", "straße"}},
      {"日本語の資料", {"日本語の資料"}},
      {std::string("bad\xff\xfe"
                   "bytes"),
       {"bad", "bytes"}},
  };
  for (const auto& c : cases) EXPECT_EQ(channel_memory_terms(c.question), c.want) << c.question;
}

TEST_F(VaultRetrievers, MemoryBoostFavoursRecentlyAndOftenReadMemories) {
  struct Case {
    int reads;
    std::optional<std::string> last_read;
    float factor;
  };
  const auto days_ago = [](int d) { return base::format_rfc3339(kVaultNow - std::chrono::days(d)); };
  const std::vector<Case> cases = {
      {4, days_ago(2), 1.15f},
      {6, days_ago(20), 1.1f},
      {10, days_ago(40), 1.0f},
      {2, days_ago(1), 1.0f},
      {3, "not a time", 1.0f},
      {9, std::nullopt, 1.0f},
      {3, days_ago(-3), 1.15f},  // a read in the future counts as recent
      {5, base::format_rfc3339(kVaultNow - std::chrono::seconds(691'200)), 1.1f},
  };
  for (const auto& c : cases) {
    storage::ChannelMemoryRow row{.access_count = c.reads, .last_accessed_at = c.last_read};
    EXPECT_FLOAT_EQ(memory_access_boost(row, kVaultNow), c.factor) << c.reads << " " << c.last_read.value_or("none");
  }
}

TEST_F(VaultRetrievers, MemoriesBecomeCandidatesInSearchOrderWithBoostedScores) {
  backfill_done();
  memory("m1", "roadmap review with the board", 4, base::format_rfc3339(kVaultNow - std::chrono::days(2)), "planning");
  memory("m2", "the roadmap draft", 0, std::nullopt);
  const auto found = retrieve_channel_memories(reads_, true, "roadmap review", false, std::nullopt, 25);
  ASSERT_EQ(vault_ids(found), (std::vector<std::string>{"channel-memory-m1", "channel-memory-m2"}));
  EXPECT_EQ(found[0].source_type, "ChannelMemory");
  EXPECT_EQ(found[0].title, "planning");
  EXPECT_EQ(found[1].title, "Channel Memory");
  EXPECT_EQ(found[0].timestamp, "2026-03-01T00:00:00Z");
  EXPECT_EQ(found[0].text, "roadmap review with the board");
  EXPECT_EQ(found[0].source_id, "m1");
  EXPECT_FLOAT_EQ(found[0].score, 1.15f * vault_rr(1));
  EXPECT_FLOAT_EQ(found[0].hits[0].score, vault_rr(1));
  EXPECT_EQ(found[0].hits[0].retriever, "channel-memories-keyword");
  EXPECT_FLOAT_EQ(found[1].score, vault_rr(2));
  // The window bounds creation time, the flag leaves out the tier "HIGH".
  memory("m3", "roadmap salary", 0, std::nullopt, std::nullopt, "HIGH");
  EXPECT_EQ(retrieve_channel_memories(reads_, true, "salary", true, std::nullopt, 25).size(), 0u);
  EXPECT_EQ(retrieve_channel_memories(reads_, true, "salary", false, std::nullopt, 25).size(), 1u);
  EXPECT_TRUE(
      retrieve_channel_memories(reads_, true, "roadmap", false, TimeWindow{.min_timestamp = "2026-03-02T00:00:00Z"}, 25)
          .empty());
}

TEST_F(VaultRetrievers, MemoriesFailSilently) {
  memory("m1", "roadmap review", 0, std::nullopt);
  test::LogCapture log;
  EXPECT_TRUE(retrieve_channel_memories(reads_, true, "roadmap", false, std::nullopt, 25).empty());  // no backfill row
  backfill_done("TRUE");
  EXPECT_TRUE(retrieve_channel_memories(reads_, true, "roadmap", false, std::nullopt, 25).empty());
  backfill_done();
  EXPECT_TRUE(retrieve_channel_memories(reads_, false, "roadmap", false, std::nullopt, 25).empty());
  EXPECT_TRUE(retrieve_channel_memories(reads_, true, "QA ok?", false, std::nullopt, 25).empty());
  exec("DROP TABLE channel_memories_fts");
  EXPECT_TRUE(retrieve_channel_memories(reads_, true, "roadmap", false, std::nullopt, 25).empty());
  EXPECT_TRUE(log.messages(kVaultTarget).empty());
}

TEST_F(VaultRetrievers, AttentionMessagesAreTypedNamedAndCut) {
  const std::string long_text = std::string(499, 'a') + "é" + std::string(700, 'b');  // 1,200 characters
  flagged("both", "2026-03-10T09:00:00Z", true, true, 7, long_text);
  flagged("waiting", "2026-03-10T10:00:00Z", false, true, -1, "Are you coming?", std::string());
  flagged("quiet", "2026-03-10T11:00:00Z", false, false, 3, "nothing");
  const TimeWindow day{"2026-03-10T00:00:00Z", "2026-03-10T23:59:59Z"};
  const auto found = retrieve_channel_attention(reads_, true, day);
  ASSERT_EQ(vault_ids(found), (std::vector<std::string>{"waiting", "both"}));
  EXPECT_EQ(found[0].source_type, "ChannelWaitingOnUser");
  EXPECT_EQ(found[0].title, "(no subject)");
  EXPECT_EQ(found[0].interruption_level, "Noise");
  EXPECT_EQ(found[0].origin, "email");
  EXPECT_EQ(found[0].source_id, std::nullopt);
  EXPECT_EQ(found[1].source_type, "ChannelReplyNeeded");
  EXPECT_EQ(found[1].interruption_level, "Urgent");
  EXPECT_EQ(found[1].text, std::string(499, 'a') + "é");
  EXPECT_EQ(found[1].hits[0].retriever, "local-channel-attention");
  EXPECT_FLOAT_EQ(found[1].score, vault_rr(2));

  const std::vector<std::pair<std::int64_t, std::string_view>> names = {{-5, "Noise"}, {0, "Noise"}, {1, "Silent"},
                                                                        {2, "Digest"}, {3, "FYI"},   {4, "Important"},
                                                                        {5, "Urgent"}, {9, "Urgent"}};
  for (const auto& [level, name] : names) EXPECT_EQ(interruption_level_name(level), name) << level;
}

TEST_F(VaultRetrievers, AttentionNeedsBothBoundsAndLogsAFailedRead) {
  flagged("one", "2026-03-10T09:00:00Z", true, false, 4, "hello");
  test::LogCapture log;
  EXPECT_TRUE(retrieve_channel_attention(reads_, true, TimeWindow{.max_timestamp = "2026-03-11T00:00:00Z"}).empty());
  EXPECT_TRUE(retrieve_channel_attention(reads_, true, std::nullopt).empty());
  EXPECT_TRUE(
      retrieve_channel_attention(reads_, false, TimeWindow{"2026-03-10T00:00:00Z", "2026-03-11T00:00:00Z"}).empty());
  EXPECT_TRUE(log.messages(kVaultTarget).empty());

  exec("ALTER TABLE channel_messages_index RENAME TO gone");
  EXPECT_TRUE(
      retrieve_channel_attention(reads_, true, TimeWindow{"2026-03-10T00:00:00Z", "2026-03-11T00:00:00Z"}).empty());
  ASSERT_EQ(log.messages(kVaultTarget),
            (std::vector<std::string>{"retrieve_channel_attention: storage error, returning empty"}));
}

}  // namespace
}  // namespace vantlecor::retrieval

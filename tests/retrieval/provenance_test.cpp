// Provenance notes on channel messages: the four notes from direction rows of every shape the
// vault may hold, one read for the channel candidates, and a failed read leaving the pool alone.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "retrieval/provenance.h"
#include "window_vault.h"

namespace vantlecor::retrieval {
namespace {

using window_test::Step;
using window_test::WindowVault;

constexpr const char* kReceivedFromAna =
    "(Provenance: a message the USER RECEIVED from Ana Lima — inbound, written by someone else.)";
constexpr const char* kReceived = "(Provenance: a message the USER RECEIVED — inbound, written by someone else.)";
constexpr const char* kSent = "(Provenance: a message the USER SENT — outbound, written by the user.)";

TEST(ProvenanceNote, EachRowShapeGivesItsNote) {
  struct Case {
    std::string name;
    storage::MessageDirection row;
    std::optional<std::string> note;
  };
  const Case cases[] = {
      {"a sender, trimmed", {"inbound", "  Ana Lima\t", std::nullopt}, kReceivedFromAna},
      {"a blank sender", {"inbound", " \n ", std::nullopt}, kReceived},
      {"two recipients, blanks around the second",
       {"outbound", "", R"(["Bo", "  Cy Dee  "])"},
       "(Provenance: a message the USER SENT to Bo, Cy Dee — outbound, written by the user.)"},
      {"blank recipients dropped, duplicates kept",
       {"outbound", "", R"(["Bo", " ", "Bo", ""])"},
       "(Provenance: a message the USER SENT to Bo, Bo — outbound, written by the user.)"},
      {"an array of empty texts", {"outbound", "", R"(["", "  "])"}, kSent},
      {"no recipients", {"outbound", "", std::nullopt}, kSent},
      {"invalid JSON", {"outbound", "", "[\"Bo\""}, kSent},
      {"not an array", {"outbound", "", R"({"to":"Bo"})"}, kSent},
      {"an element that is not a text", {"outbound", "", R"(["Bo", 7])"}, kSent},
      {"a capital first letter", {"Inbound", "Ana", std::nullopt}, std::nullopt},
      {"an unknown direction", {"", "Ana", std::nullopt}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(provenance_note(c.row), c.note) << c.name;
}

class Provenance : public ::testing::Test {
 protected:
  void message(const std::string& id, const std::string& direction, const std::string& sender,
               std::optional<std::string> recipients) {
    v.item({.id = id, .source_type = "ChannelEmail", .source_id = id, .text = "body"});
    v.exec(
        fmt::format("INSERT INTO channel_messages_index (content_item_id, server_id, channel_type, received_at, "
                    "direction, sender_raw, recipients_json) VALUES ('{0}', '{0}', 'email', "
                    "'2026-03-09T10:00:00Z', '{1}', '{2}', {3})",
                    id, direction, sender, recipients ? "'" + *recipients + "'" : "NULL"));
  }
  static RetrievalCandidate candidate(std::string id, std::string type) {
    return {.id = std::move(id), .source_type = std::move(type), .text = "body"};
  }
  static std::vector<std::string> texts(const std::vector<RetrievalCandidate>& pool) {
    std::vector<std::string> out;
    for (const auto& c : pool) out.push_back(c.text);
    return out;
  }

  WindowVault v;
};

TEST_F(Provenance, NotesGoInFrontOfTheTextsOfRowsTheIndexHolds) {
  message("in-1", "inbound", "Ana Lima", std::nullopt);
  message("out-1", "outbound", "me", R"(["Bo"])");
  std::vector<RetrievalCandidate> pool = {
      candidate("in-1", "ChannelEmail"),
      candidate("no-row", "ChannelSlack"),
      // Not a channel kind, so not asked for, but it shares a channel candidate's id.
      candidate("out-1", "Document"),
      candidate("out-1", "ChannelMessage"),
      candidate("in-1x", "Document"),
  };
  test::LogCapture log;
  enrich_message_direction(pool, v.sources());
  const std::string sent_to_bo = "(Provenance: a message the USER SENT to Bo — outbound, written by the user.)\nbody";
  EXPECT_EQ(texts(pool), (std::vector<std::string>{std::string(kReceivedFromAna) + "\nbody", "body", sent_to_bo,
                                                   sent_to_bo, "body"}));
  EXPECT_EQ(v.steps.count(), 1u);
  EXPECT_TRUE(log.events().empty());

  std::vector<RetrievalCandidate> no_channel = {candidate("in-1", "Document")};
  enrich_message_direction(no_channel, v.sources());
  EXPECT_EQ(v.steps.count(), 1u) << "no read without a channel candidate";
  EXPECT_EQ(no_channel[0].text, "body");
}

TEST_F(Provenance, AFailedReadWarnsAndLeavesThePool) {
  message("in-1", "inbound", "Ana Lima", std::nullopt);
  struct Case {
    std::vector<Step> script;
    bool broken;
    std::string message;
  };
  const Case cases[] = {{{Step::Raise}, false, "enrich_message_direction: join error"},
                        {{Step::Refuse}, false, "enrich_message_direction: join error"},
                        {{}, true, "enrich_message_direction: storage error"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    v.steps = test::ScriptedSteps(c.script);
    std::vector<RetrievalCandidate> pool = {candidate("in-1", "ChannelEmail")};
    test::LogCapture log;
    enrich_message_direction(pool, c.broken ? v.broken_sources() : v.sources());
    EXPECT_EQ(pool[0].text, "body");
    const auto events = log.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, log::Level::Warn);
    EXPECT_EQ(events[0].target, "vantlecor_desktop_lib::retrieval");
    EXPECT_EQ(events[0].message, c.message);
    EXPECT_FALSE(events[0].fields.at("error").empty());
  }
}

}  // namespace
}  // namespace vantlecor::retrieval

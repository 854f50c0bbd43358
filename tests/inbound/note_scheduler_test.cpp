#include "inbound/note_scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/json.h"
#include "config/cloud_ai.h"
#include "storage/assistant_notes.h"
#include "storage/content_test_support.h"
#include "support/log_capture.h"
#include "support/scripted_http_server.h"
#include "tier_limit/tier_limit.h"

namespace vantlecor::inbound {
namespace {

using namespace std::chrono_literals;
using storage::test::must;

std::string sse_reply(const std::string& json_text) {
  return "data: " + base::compact(base::Json{{"content", json_text}, {"stop", true}}) + "\n";
}

class NoteScheduler : public storage::test::VaultTest {
 public:
  std::optional<CloudSettingsCopy> settings;
  bool mounted = true;

 protected:
  base::ManualClock clock;
  tier_limit::TierLimits quota{clock};
  note_extractor::NoteBuffer buffer{clock};
  test::ScriptedResponse next;
  test::ScriptedHttpServer cloud{[this](const test::ScriptedRequest&) { return next; }};
  test::LogCapture logs;
  std::atomic<bool> battery{false};
  std::atomic<int> settings_read{0};

  void SetUp() override {
    VaultTest::SetUp();
    config::CLOUD_AI_ENABLED = true;
    settings = CloudSettingsCopy{.enabled = true, .api_base_url = cloud.url("")};
    next.pieces = {{sse_reply(R"({"notes": []})")}};
  }
  void TearDown() override { config::CLOUD_AI_ENABLED = false; }

  NoteSchedulerSteps steps() {
    NoteSchedulerSteps s;
    s.buffer = &buffer;
    s.storage = [this]() -> std::shared_ptr<storage::Storage> { return mounted ? storage_ : nullptr; };
    s.cloud_settings = [this]() {
      ++settings_read;
      return settings;
    };
    s.valid_jwt = [](std::string_view) -> base::Result<std::string> { return std::string("tok"); };
    s.on_battery = [this] { return battery.load(); };
    s.cloud_options.resolve_base_url = [](std::string_view b) { return std::string(b); };
    s.cloud_options.tier_limits = &quota;
    s.clock = &clock;
    return s;
  }
  void push(int n, const std::string& source = "meeting_transcript") {
    for (int i = 0; i < n; ++i) buffer.push(source, "item " + std::to_string(i));
  }
  std::optional<test::CapturedEvent> line(const std::string& message) { return logs.find(message); }
  std::vector<std::string> notes() {
    return texts(
        "SELECT content || '|' || category || '|' || source || '|' || status || '|' || ROUND(confidence, 2) FROM "
        "assistant_notes ORDER BY id");
  }
};

TEST_F(NoteScheduler, RunsABatchByCountOrOnceTheOldestItemIsThirtySecondsOld) {
  push(4);
  clock.advance(29s);
  note_extractor_tick(steps());
  EXPECT_EQ(buffer.peek().count, 4u);
  EXPECT_EQ(settings_read, 0);
  clock.advance(1s);
  note_extractor_tick(steps());
  EXPECT_EQ(buffer.peek().count, 0u);
  EXPECT_EQ(line("note extractor: trigger met, draining")->fields.at("trigger"), "idle");
  EXPECT_EQ(line("note extractor: trigger met, draining")->fields.at("items"), "4");

  test::LogCapture by_count;
  push(5);
  note_extractor_tick(steps());
  EXPECT_EQ(by_count.find("note extractor: trigger met, draining")->fields.at("trigger"), "count");
  const auto done = by_count.find("note extractor: batch complete");
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->fields.at("items"), "5");
  for (const char* counter : {"inserted", "inserted_active", "inserted_pending", "reinforced", "dropped_low_confidence",
                              "dropped_duplicate", "dropped_bad_category"}) {
    EXPECT_EQ(done->fields.at(counter), "0") << counter;
  }
  // The prompt numbers the drained items.
  const std::string prompt = base::parse_json(cloud.requests().at(1).body).value()["messages"][1]["content"];
  EXPECT_NE(prompt.find("[5] source=meeting_transcript\nitem 4\n---\n"), std::string::npos);
}

TEST_F(NoteScheduler, TicksEveryFiveSecondsOrThirtyOnBattery) {
  battery = true;
  settings->enabled = false;  // each due tick only drains: no cloud call races the clock
  push(5);
  std::jthread loop([this](std::stop_token stop) { note_extractor_scheduler(steps(), stop); });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(29s);
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_EQ(settings_read, 0);
  battery = false;  // read again before the next sleep, not during this one
  clock.advance(1s);
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_EQ(settings_read, 1);
  push(5);
  clock.advance(5s);
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_EQ(settings_read, 2);
  loop.request_stop();
  loop.join();
  EXPECT_EQ(logs.count("note extractor scheduler started"), 1);
}

TEST_F(NoteScheduler, DiscardsADueBatchThatCannotRun) {
  struct Case {
    std::function<void(NoteScheduler&)> arrange;
    std::function<base::Result<std::string>(std::string_view)> token;
  };
  const auto signed_in = [](std::string_view) -> base::Result<std::string> { return std::string("tok"); };
  const Case cases[] = {
      {[](NoteScheduler& t) { t.mounted = false; }, signed_in},
      {[](NoteScheduler& t) { t.settings.reset(); }, signed_in},
      {[](NoteScheduler& t) { t.settings->enabled = false; }, signed_in},
      {[](NoteScheduler& t) { t.settings->api_base_url.clear(); }, signed_in},
      {[](NoteScheduler&) {}, [](std::string_view) -> base::Result<std::string> { return base::fail("expired"); }},
  };
  for (const auto& c : cases) {
    mounted = true;
    settings = CloudSettingsCopy{.enabled = true, .api_base_url = cloud.url("")};
    c.arrange(*this);
    push(5);
    auto s = steps();
    s.valid_jwt = c.token;
    note_extractor_tick(s);
    EXPECT_EQ(buffer.peek().count, 0u);
  }
  EXPECT_TRUE(cloud.requests().empty());
  EXPECT_TRUE(logs.events().empty());
}

TEST_F(NoteScheduler, StoresCandidatesByTheirBandsOnceAndReinforcesKnownNotes) {
  const auto archived = must(storage::insert_assistant_note(
      *storage_, {.content = "User drives a Tiguan", .category = "Other", .source = "User", .status = "Archived"},
      clock));
  clock.advance(1h);
  next.pieces = {{sse_reply(R"(Here you go: {"notes": [
      {"content": "User is allergic to penicillin", "category": "health", "confidence": 0.85},
      {"content": "User uses Postgres", "category": "Project", "confidence": 0.6},
      {"content": "User has a dog", "category": " Other ", "confidence": 1.7},
      {"content": "User likes tea", "category": "Preference", "confidence": 0.59},
      {"content": "User  uses POSTGRES.", "category": "Project", "confidence": 0.9},
      {"content": "user drives a tiguan!", "category": "Other", "confidence": 0.9},
      {"content": "   ", "category": "Other", "confidence": 0.9},
      {"content": "User paints", "category": "Hobby", "confidence": 0.9}
    ]})")}};
  push(5);
  note_extractor_tick(steps());
  EXPECT_EQ(notes(), (std::vector<std::string>{"User drives a Tiguan|Other|User|Archived|1.0",
                                               "User is allergic to penicillin|Health|AutoExtracted|Active|0.85",
                                               "User uses Postgres|Project|AutoExtracted|Pending|0.6",
                                               "User has a dog|Other|AutoExtracted|Active|1.0"}));
  // The archived note was touched, not revived.
  EXPECT_EQ(texts("SELECT status || '|' || updated_at FROM assistant_notes WHERE id = " + std::to_string(archived)),
            std::vector<std::string>{"Archived|2026-01-01T01:00:00+00:00"});
  const auto done = line("note extractor: batch complete");
  ASSERT_TRUE(done.has_value());
  const std::map<std::string, std::string> expected = {{"items", "5"},
                                                       {"inserted", "3"},
                                                       {"inserted_active", "2"},
                                                       {"inserted_pending", "1"},
                                                       {"reinforced", "1"},
                                                       {"dropped_low_confidence", "1"},
                                                       {"dropped_duplicate", "2"},
                                                       {"dropped_bad_category", "1"}};
  EXPECT_EQ(done->fields, expected);
  // The known note was shown to the model.
  const std::string prompt = base::parse_json(cloud.requests().at(0).body).value()["messages"][1]["content"];
  EXPECT_NE(prompt.find("Facts already known about the user (do NOT restate these — they exist already):\n"
                        "- User drives a Tiguan\n\n"),
            std::string::npos);
}

TEST_F(NoteScheduler, EachBatchFailureIsOneWarningAndTheItemsAreGone) {
  // An answer that is no JSON: logged, with a credential it quotes redacted.
  next.pieces = {{sse_reply("I could not find anything. password=abcdefghijklmnopqrstuv")}};
  push(5);
  note_extractor_tick(steps());
  auto unreadable = line("note extractor: failed to parse LLM JSON — batch dropped");
  ASSERT_TRUE(unreadable.has_value());
  const std::string& logged = unreadable->fields.at("response");
  EXPECT_TRUE(logged.starts_with("I could not find anything. ")) << logged;
  EXPECT_NE(logged.find("[REDACTED:"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("abcdefghijklmnopqrstuv"), std::string::npos) << logged;
  EXPECT_EQ(unreadable->fields.at("response_len"), "58");

  // A refused call.
  next = {};
  next.status = 503;
  push(5);
  note_extractor_tick(steps());
  EXPECT_EQ(logs.count("note extractor: LLM call failed — batch dropped"), 1);

  // An answer still streaming after 20 s on the clock.
  next = {};
  next.pieces = {{"data: {\"content\":\"{\",\"stop\":false}\n"}, {"", 60s}};
  push(5);
  std::thread tick([this] { note_extractor_tick(steps()); });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(20s);
  tick.join();
  EXPECT_EQ(logs.count("note extractor: LLM call timed out — batch dropped"), 1);

  // The known notes cannot be listed.
  exec("DROP TABLE assistant_notes");
  push(5);
  note_extractor_tick(steps());
  EXPECT_EQ(logs.count("note extractor: failed to list existing notes — skipping batch"), 1);
  EXPECT_EQ(buffer.peek().count, 0u);
  EXPECT_EQ(logs.count("note extractor: batch complete"), 0);
}

}  // namespace
}  // namespace vantlecor::inbound

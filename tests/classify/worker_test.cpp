// The classifier's passes on a virtual clock, over a vault seeded through the sync apply, with
// scripted cloud and local models.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>

#include "base/task.h"
#include "classify/prompts.h"
#include "classify/worker.h"
#include "classify_fakes.h"
#include "storage/channel_store_support.h"
#include "support/log_capture.h"
#include "vault/registry.h"
#include "vault/settings_handle.h"

namespace vantlecor::classify {
namespace {

using namespace std::chrono_literals;
using storage::test::ChannelVaultTest;
using test::ChatBackend;
using test::cloud_answer;
using test::FakeCloud;

class ClassifierWorkerTest : public ChannelVaultTest {
 protected:
  void SetUp() override {
    ChannelVaultTest::SetUp();
    registry_ = std::make_shared<vault::VaultRegistry>();
    mount(false);
    backend_ = std::make_shared<ChatBackend>();
    env_.registry = registry_;
    env_.session_token = [this](std::string_view) -> base::Result<std::string> {
      if (!token_) return base::fail("no stored session");
      return *token_;
    };
    env_.prompts = [this](std::string_view key, std::string_view, const std::optional<std::string>& token,
                          std::string_view default_text) {
      std::lock_guard lock(mutex_);
      prompt_keys_.emplace_back(key);
      prompt_tokens_.push_back(token);
      return std::string(default_text);
    };
    env_.cloud_chat = cloud_.starter();
    env_.local_backend = [this]() -> base::Result<std::shared_ptr<inference::InferenceBackend>> {
      if (local_ == Local::Fails) return base::fail("llama-server did not start");
      if (local_ == Local::Off) return std::shared_ptr<inference::InferenceBackend>();
      return backend_;
    };
    env_.cloud_ai_enabled = [this] { return cloud_ai_.load(); };
    env_.on_battery = [this] {
      ++battery_reads_;
      return on_battery_.load();
    };
    env_.clock = &clock_;
    env_.spawn = [](std::function<void()> task) { task(); };
    env_.escalation_flag = &flag_;
  }

  void mount(bool cloud_analysis) {
    config::Config c;
    c.cloud_message_analysis = cloud_analysis;
    c.cloud_inference.api_base_url = "https://cloud.example";
    registry_->install(
        {.user_id_hash = "u", .storage = storage_, .config = std::make_shared<vault::SettingsHandle>(c)});
  }

  TickReport tick() {
    auto report = classify_drain_tick(env_);
    EXPECT_TRUE(report) << report.error().chain();
    return report ? *report : TickReport{};
  }

  std::string status(const std::string& server_id) {
    return row(
        "SELECT classification_status, classification_attempts, quote(interruption_level) FROM channel_messages_index "
        "WHERE server_id = '" +
        server_id + "'");
  }

  static storage::BatchMessage sent(std::string id, std::string body = "I'll send the deck by Friday.") {
    auto m = message(std::move(id));
    m.direction = "outbound";
    m.body = std::move(body);
    m.recipients_json = R"(["ann@firm.com"])";
    return m;
  }
  static storage::BatchMessage newsletter(std::string id) {
    auto m = message(std::move(id));
    m.sender_raw = "Weekly Digest";  // no address: the body alone decides
    m.subject = "This week";
    m.body = "Top stories. Unsubscribe here.";
    return m;
  }

  enum class Local { Ready, Off, Fails };
  std::shared_ptr<vault::VaultRegistry> registry_;
  std::shared_ptr<ChatBackend> backend_;
  FakeCloud cloud_;
  ClassifierEnv env_;
  std::mutex mutex_;
  std::vector<std::string> prompt_keys_;
  std::vector<std::optional<std::string>> prompt_tokens_;
  std::optional<std::string> token_ = "tok";
  std::atomic<Local> local_{Local::Ready};
  std::atomic<bool> cloud_ai_{true};
  std::atomic<bool> on_battery_{false};
  std::atomic<int> battery_reads_{0};
  std::atomic<bool> flag_{false};
};

TEST_F(ClassifierWorkerTest, FirstPassAt45sThen45sOr180sOnBattery) {
  base::OwnedTask loop("classifier-test", [this](std::stop_token stop) { classifier_worker_loop(env_, stop); });
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  clock_.advance(44s);
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  EXPECT_EQ(battery_reads_.load(), 0);
  clock_.advance(1s);
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  EXPECT_EQ(battery_reads_.load(), 1);  // one pass, then the battery read for its gap
  on_battery_ = true;
  clock_.advance(45s);
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  EXPECT_EQ(battery_reads_.load(), 2);  // this gap is 180 s
  clock_.advance(179s);
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  EXPECT_EQ(battery_reads_.load(), 2);
  on_battery_ = false;
  clock_.advance(1s);
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  EXPECT_EQ(battery_reads_.load(), 3);
  clock_.advance(45s);
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  EXPECT_EQ(battery_reads_.load(), 4);
  loop.stop();
}

TEST_F(ClassifierWorkerTest, PromptsAreFetchedOncePerPassAndTheSentOneOnlyWhenNeeded) {
  apply_ok({message("r-1"), message("r-2", "2026-03-10T11:40:00Z")});
  tick();
  EXPECT_EQ(prompt_keys_, std::vector<std::string>{"classifier-system"});
  EXPECT_EQ(backend_->calls(), 2u);

  apply_ok({message("r-3"), sent("s-1")});
  prompt_keys_.clear();
  tick();
  EXPECT_EQ(prompt_keys_, (std::vector<std::string>{"classifier-system", "classifier-outbound-commitments"}));
  ASSERT_EQ(backend_->calls(), 4u);
  // The sent message was asked with the promises prompt and its recipient.
  bool asked_outbound = false;
  for (const auto& chat : backend_->chats) {
    if (chat.system == kOutboundCommitmentsPrompt) {
      asked_outbound = true;
      EXPECT_NE(chat.messages[0].content.find("From: ann@firm.com <ann@firm.com>"), std::string::npos);
    }
  }
  EXPECT_TRUE(asked_outbound);
}

TEST_F(ClassifierWorkerTest, DirectionDecidesSentOrReceived) {
  auto capital = sent("s-1");
  capital.direction = "OUTBOUND";
  auto blank = message("r-1", "2026-03-10T11:40:00Z");
  blank.direction = "";
  apply_ok({capital, blank});
  backend_->answer = R"({"level": 5, "commitments": [{"description": "send the deck", "deadlineKind": "tomorrow",
                         "direction": "i_promised"}]})";
  const TickReport report = tick();
  EXPECT_EQ(report.classified, 2u);
  EXPECT_EQ(prompt_keys_, (std::vector<std::string>{"classifier-system", "classifier-outbound-commitments"}));
  // Sent: commitments and done, no level written back.
  EXPECT_EQ(status("s-1"), "done|0|2");
  EXPECT_EQ(row("SELECT server_commitment_id, committed_by FROM channel_commitments"), "local:s-1:0|Outbound");
  // Received with an empty direction: written back, but nothing urgent is raised.
  EXPECT_EQ(status("r-1"), "done|0|5");
  EXPECT_TRUE(report.urgent.empty());
  EXPECT_FALSE(flag_.load());
}

TEST_F(ClassifierWorkerTest, BulkMailWithoutSecurityLanguageSkipsTheModel) {
  auto automated = message("auto");
  automated.sender_raw = "Shop <noreply@shop.example>";
  automated.body = "Your order shipped.";
  auto alert = newsletter("alert");
  alert.subject = "SECURITY ALERT: new sign-in";
  auto late = newsletter("late");
  late.body = std::string(4000, 'x') + " suspicious activity. Unsubscribe.";
  late.received_at = "2026-03-10T11:40:00Z";
  apply_ok({automated, newsletter("news"), alert, late});
  const TickReport report = tick();
  EXPECT_EQ(report.prefiltered, 3u);
  EXPECT_EQ(report.classified, 1u);
  ASSERT_EQ(backend_->calls(), 1u);
  EXPECT_NE(backend_->chats[0].messages[0].content.find("Subject: SECURITY ALERT"), std::string::npos);
  for (const char* id : {"auto", "news", "late"}) EXPECT_EQ(status(id), "done|0|1") << id;
  EXPECT_EQ(status("alert"), "done|0|3");
  EXPECT_EQ(number("SELECT COUNT(*) FROM channel_memories WHERE topic_key IS NULL AND memory_kind IS NULL"), 4);
}

TEST_F(ClassifierWorkerTest, EmptySentBodyFailsForGoodAfterThreePasses) {
  apply_ok({sent("s-1", "  \n\t ")});
  for (int pass = 1; pass <= 3; ++pass) {
    EXPECT_EQ(tick().failed, 1u) << pass;
  }
  EXPECT_EQ(status("s-1"), "failed|3|2");
  EXPECT_EQ(tick().listed, 0u);
  EXPECT_EQ(backend_->calls(), 0u);
}

TEST_F(ClassifierWorkerTest, FailedCallsAndUnreadableAnswersCountAttempts) {
  apply_ok({message("r-1")});
  backend_->answer = "I am not sure.";
  tick();
  tick();
  EXPECT_EQ(status("r-1"), "pending|2|2");
  backend_->answer = R"({"level": 4})";
  tick();
  EXPECT_EQ(status("r-1"), "done|2|4");
}

TEST_F(ClassifierWorkerTest, NinePendingLeaveTheOldestForTheNextPass) {
  std::vector<storage::BatchMessage> nine;
  for (int i = 0; i < 9; ++i) {
    nine.push_back(message("m-" + std::to_string(i), "2026-03-10T11:0" + std::to_string(i) + ":00Z"));
  }
  apply_ok(nine);
  EXPECT_EQ(tick().listed, 8u);
  EXPECT_EQ(status("m-0"), "pending|0|2");
  EXPECT_EQ(number("SELECT COUNT(*) FROM channel_messages_index WHERE classification_status = 'done'"), 8);
  EXPECT_EQ(tick().listed, 1u);
  EXPECT_EQ(status("m-0"), "done|0|3");
}

TEST_F(ClassifierWorkerTest, NoVaultIsAQuietPassAndAnUnreadableListAnError) {
  apply_ok({message("r-1")});
  registry_->remove();
  EXPECT_FALSE(tick().vault);
  env_.registry.reset();
  EXPECT_FALSE(tick().vault);
  EXPECT_TRUE(prompt_keys_.empty());
  env_.registry = registry_;
  mount(false);
  exec("ALTER TABLE channel_messages_index RENAME COLUMN classification_status TO status_gone");
  auto failed = classify_drain_tick(env_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "prepare list_messages_pending_classification");
  // The loop logs it and goes on to its next pass.
  base::OwnedTask loop("classifier-test", [this](std::stop_token stop) { classifier_worker_loop(env_, stop); });
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  clock_.advance(45s);
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  clock_.advance(45s);
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  EXPECT_EQ(battery_reads_.load(), 2);
  loop.stop();
}

TEST_F(ClassifierWorkerTest, CloudAnalysisUsesTheCloudWithTheSessionToken) {
  mount(true);
  cloud_.scripts = {cloud_answer(R"({"level": 2, "topics": ["Quarterly Report"]})")};
  apply_ok({message("r-1")});
  tick();
  ASSERT_EQ(cloud_.calls(), 1u);
  EXPECT_EQ(cloud_.requests[0].session_token, "tok");
  EXPECT_EQ(cloud_.requests[0].base_url, "https://cloud.example");
  EXPECT_EQ(cloud_.requests[0].prompt_key, "classifier-system");
  EXPECT_EQ(prompt_tokens_, std::vector<std::optional<std::string>>{"tok"});
  EXPECT_EQ(backend_->calls(), 0u);  // no fall-back to the local model
  EXPECT_EQ(status("r-1"), "done|0|2");
  EXPECT_EQ(row("SELECT topic_key FROM channel_memories"), "quarterly report");
}

TEST_F(ClassifierWorkerTest, WithoutAModelMessagesStayPendingAndBulkMailIsStillFiled) {
  struct Case {
    const char* name;
    bool cloud_analysis;
    std::optional<std::string> token;
    bool cloud_ai;
    Local local;
  };
  const std::vector<Case> cases{
      {"signed out of the cloud", true, std::nullopt, true, Local::Ready},
      {"local model switched off", false, "tok", true, Local::Off},
      {"local model does not start", false, "tok", true, Local::Fails},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open_vault(std::string(c.name) + ".db");
    mount(c.cloud_analysis);
    token_ = c.token;
    cloud_ai_ = c.cloud_ai;
    local_ = c.local;
    apply_ok({message("r-1"), sent("s-1"), newsletter("news")});
    for (int pass = 0; pass < 4; ++pass) {
      const TickReport report = tick();
      EXPECT_EQ(report.left_pending, 2u);
      EXPECT_EQ(report.failed, 0u);
    }
    EXPECT_EQ(status("r-1"), "pending|0|2");
    EXPECT_EQ(status("s-1"), "pending|0|2");
    EXPECT_EQ(status("news"), "done|0|1");
    EXPECT_EQ(cloud_.calls(), 0u);
  }
  // Once a model is there again, they are classified.
  local_ = Local::Ready;
  tick();
  EXPECT_EQ(status("r-1"), "done|0|3");
  EXPECT_EQ(status("s-1"), "done|0|2");
}

TEST_F(ClassifierWorkerTest, CloudSwitchedOffMidPassAsksNothingMore) {
  mount(true);
  cloud_.scripts = {cloud_answer(R"({"level": 2})")};
  apply_ok({message("r-1"), message("r-2", "2026-03-10T11:40:00Z")});
  // The switch goes off once the first request has been made.
  env_.cloud_chat = [this, start = cloud_.starter()](inference::CloudChatInputs inputs) {
    auto reply = start(std::move(inputs));
    cloud_ai_ = false;
    return reply;
  };
  const TickReport report = tick();
  EXPECT_EQ(cloud_.calls(), 1u);
  EXPECT_EQ(report.classified, 1u);
  EXPECT_EQ(report.left_pending, 1u);
  EXPECT_EQ(status("r-2"), "pending|0|2");
}

TEST_F(ClassifierWorkerTest, FreshUrgentMailRaisesTheUrgentPath) {
  auto inbound = message("r-1");
  auto old = message("r-2", "2026-03-10T11:00:00Z");
  apply_ok({inbound, old});
  backend_->answer = R"({"level": 5})";
  const TickReport report = tick();
  EXPECT_EQ(report.urgent, (std::vector<escalation::UrgentOutcome>{escalation::UrgentOutcome::Toasted,
                                                                   escalation::UrgentOutcome::Historical}));
}

}  // namespace
}  // namespace vantlecor::classify

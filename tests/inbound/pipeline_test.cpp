// One capture through the inbound pipeline with a scripted detector registry and contacts
// observer: the counters of each path, which follow-up tasks start under which rule (started,
// never run inline), the info lines, and the audit row as stored.
#include "inbound/pipeline.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "storage/content_test_support.h"
#include "support/log_capture.h"

namespace vantlecor::inbound {
namespace {

using std::chrono::seconds;

// Two patterns: "todo" hits actionable_item, "married" hits relationship_fact.
struct PipelinePrefilter final : DetectorPrefilter {
  std::vector<DetectorHit> prefilter_match(const DetectorContext& context, std::string_view text) override {
    contexts.push_back(context);
    std::vector<DetectorHit> hits;
    if (text.find("todo") != std::string_view::npos) hits.push_back({"actionable_item", "ak", "To-do"});
    if (text.find("married") != std::string_view::npos) hits.push_back({"relationship_fact", "rk", "Fact"});
    return hits;
  }
  std::vector<DetectorContext> contexts;
};

struct PipelineContacts final : ContactsObserver {
  bool scan_finds_anyone(std::string_view text, std::string_view, std::string_view title) override {
    return text.find('@') != std::string_view::npos || title == "Ada Lovelace";
  }
  void observe(const DetectorContext&, const std::string& text) override { observed.push_back(text); }
  std::vector<std::string> observed;
};

class PipelineTest : public storage::test::VaultTest {
 protected:
  void SetUp() override {
    VaultTest::SetUp();
    InboundHandles& h = pipeline_.handles;
    h.clock = &clock_;
    h.spawn = [this](std::move_only_function<void()> task) {
      pending_.push_back(std::move(task));
      return true;
    };
    h.vault = true;
    h.vault_storage = [this] { return mounted_ ? storage_ : nullptr; };
    h.detectors = prefilter_;
    h.contacts = contacts_;
    h.speech_model_installed = [] { return true; };
    h.actionable_extraction = [this](ActionableInput in) { actionable_.push_back(std::move(in)); };
    h.chat_turns = [this](ChatTurnInput in) { chat_.push_back(std::move(in)); };
    h.relationship_facts = [this](std::string snippet, std::string, std::string source_id) {
      facts_.push_back(snippet + "|" + source_id);
    };
  }

  // Ingests, checks that nothing ran inline, then runs the started tasks.
  void ingest(const std::string& app, const std::optional<std::string>& title, const std::string& text,
              bool exempt = false) {
    CaptureForIngest capture;
    const std::string source_id = "src-" + std::to_string(++next_id_);
    capture.source_id = source_id;
    capture.text = text;
    if (!app.empty()) capture.app_name = app;
    if (title) capture.window_title = *title;
    capture.capture_time = clock_.now();
    capture.ingestion_exempt = exempt;
    const std::size_t before = actionable_.size() + chat_.size() + facts_.size() + contacts_->observed.size();
    inbound_ingest_capture(pipeline_, capture);
    EXPECT_EQ(actionable_.size() + chat_.size() + facts_.size() + contacts_->observed.size(), before);
    auto tasks = std::move(pending_);
    pending_.clear();
    for (auto& task : tasks) task();
  }

  std::int64_t audit_rows() { return number("SELECT COUNT(*) FROM screen_audit_log"); }

  base::ManualClock clock_{base::SystemTime{seconds(1'800'000'000)}};
  InboundPipeline pipeline_;
  std::shared_ptr<PipelinePrefilter> prefilter_ = std::make_shared<PipelinePrefilter>();
  std::shared_ptr<PipelineContacts> contacts_ = std::make_shared<PipelineContacts>();
  std::vector<std::move_only_function<void()>> pending_;
  std::vector<ActionableInput> actionable_;
  std::vector<ChatTurnInput> chat_;
  std::vector<std::string> facts_;
  bool mounted_ = true;
  int next_id_ = 0;
};

TEST_F(PipelineTest, CountersForEachPath) {
  ScreenChannelStats& s = pipeline_.stats;
  ingest("slack.exe", "general", "hi", /*exempt=*/true);
  EXPECT_EQ(s.captures_seen, 0U);
  EXPECT_TRUE(copy_counts(s.by_category).empty());

  ingest("KeePassXC", std::nullopt, "secret");  // locked off even without a title
  ingest("bash", std::nullopt, "x");            // no app name and no title
  ingest("alacritty", "shell", "ls");
  EXPECT_EQ(s.captures_seen, 3U);
  EXPECT_EQ(s.captures_skipped_locked_off, 2U);
  EXPECT_EQ(s.captures_skipped_no_title, 1U);
  EXPECT_EQ(s.deltas_computed, 0U);

  ingest("code", "main.cpp", "");         // first capture, empty: full with delta_len 0
  ingest("code", "main.cpp", "int x;");   // previous empty: full
  ingest("code", "main.cpp", "int x;y");  // appended
  ingest("code", "main.cpp", "int x;y");  // same again
  ingest("code", "", "int x;y");          // empty title
  EXPECT_EQ(s.captures_seen, 8U);
  EXPECT_EQ(s.captures_skipped_no_title, 2U);
  EXPECT_EQ(s.deltas_computed, 4U);
  EXPECT_EQ(s.deltas_full_replacement, 2U);
  EXPECT_EQ(s.deltas_with_appended_text, 1U);
  EXPECT_EQ(s.deltas_empty, 1U);
  const NamedCounts categories = copy_counts(s.by_category);
  EXPECT_EQ(categories, (NamedCounts{{"password-manager", 1}, {"other", 1}, {"terminal", 1}, {"editor", 5}}));
  // Only the captures with new text reached the detectors, with the context filled in.
  ASSERT_EQ(prefilter_->contexts.size(), 2U);
  EXPECT_EQ(prefilter_->contexts[0].app_name, "code");
  EXPECT_EQ(prefilter_->contexts[0].window_title, "main.cpp");
  EXPECT_TRUE(prefilter_->contexts[0].speech_model_installed);
  EXPECT_FALSE(prefilter_->contexts[0].page_address);
}

TEST_F(PipelineTest, DetectorHitsStartTheirTasksAndRepeatsOnlyTheAuditRow) {
  vantlecor::test::LogCapture logs;
  ingest("outlook.exe", "Inbox", "todo: pay; they got married");
  ASSERT_EQ(actionable_.size(), 1U);
  EXPECT_EQ(actionable_[0].snippet, "todo: pay; they got married");
  EXPECT_EQ(actionable_[0].app_name, "outlook.exe");
  EXPECT_EQ(actionable_[0].now, clock_.now());
  EXPECT_EQ(facts_, (std::vector<std::string>{"todo: pay; they got married|src-1"}));
  EXPECT_TRUE(chat_.empty());  // not a chat window
  const auto match = logs.find("ingest=detector_match");
  ASSERT_TRUE(match);
  EXPECT_EQ(match->fields.at("detector"), "actionable_item");
  EXPECT_EQ(match->fields.at("instance_key"), "ak");
  EXPECT_EQ(match->fields.at("title"), "To-do");
  const auto delta = logs.find("ingest=delta");
  ASSERT_TRUE(delta);
  EXPECT_EQ(delta->fields, (std::map<std::string, std::string>{{"app", "outlook.exe"},
                                                               {"category", "mail"},
                                                               {"window", "Inbox"},
                                                               {"full_len", "27"},
                                                               {"delta_len", "27"},
                                                               {"is_full", "true"}}));

  // The same new text in another window within the day: hits are repeats.
  clock_.advance(seconds(3600));
  ingest("outlook.exe", "Other", "todo: pay; they got married");
  EXPECT_EQ(actionable_.size(), 1U);
  EXPECT_EQ(facts_.size(), 1U);
  EXPECT_EQ(copy_counts(pipeline_.stats.detector_matches),
            (NamedCounts{{"actionable_item", 1}, {"relationship_fact", 1}}));
  EXPECT_EQ(copy_counts(pipeline_.stats.detector_dedup_drops),
            (NamedCounts{{"actionable_item", 1}, {"relationship_fact", 1}}));
  // Both captures still have their audit row; the second fired nothing.
  EXPECT_EQ(texts("SELECT detectors_fired_json FROM screen_audit_log ORDER BY id"),
            (std::vector<std::string>{R"(["actionable_item","relationship_fact"])", "[]"}));
}

TEST_F(PipelineTest, RulesForChatTurnsAndRelationshipFacts) {
  struct Case {
    const char* name;
    const char* app;
    std::string text;
    std::size_t chat;
    std::size_t facts;
  };
  const Case cases[] = {
      {"chat window with new text", "Slack.exe", "hello there", 1, 0},
      {"chat window of only white space", "slack", " \n\t ", 0, 0},
      {"browser never gives facts", "firefox", "they got married", 0, 0},
      {"three redaction tags pass", "code", "married [REDACTED:KEY] [REDACTED:KEY] [REDACTED:CARD]", 0, 1},
      {"four redaction tags stop it", "code", "married [REDACTED:A] [REDACTED:B] [REDACTED:C] [REDACTED:D]", 0, 0},
  };
  int window = 0;
  for (const Case& c : cases) {
    chat_.clear();
    facts_.clear();
    ingest(c.app, "window " + std::to_string(++window), c.text);
    EXPECT_EQ(chat_.size(), c.chat) << c.name;
    EXPECT_EQ(facts_.size(), c.facts) << c.name;
  }
  // The chat task gets the whole text, not the delta, and the capture's source id; an unchanged
  // chat window starts nothing.
  chat_.clear();
  ingest("slack", "dm", "line one");
  ingest("slack", "dm", "line one\nline two");
  ingest("slack", "dm", "line one\nline two");
  ASSERT_EQ(chat_.size(), 2U);
  EXPECT_EQ(chat_[1].text, "line one\nline two");
  EXPECT_EQ(chat_[1].window_title, "dm");
  EXPECT_EQ(chat_[1].captured_at, clock_.now());
  EXPECT_EQ(chat_[1].source_id, "src-" + std::to_string(next_id_ - 1));
}

TEST_F(PipelineTest, WithoutARegistryOnlyTheContactsScanRuns) {
  pipeline_.handles.detectors = nullptr;
  ingest("slack", "general", "todo: mail ada@example.com; married");
  EXPECT_TRUE(actionable_.empty());
  EXPECT_TRUE(chat_.empty());
  EXPECT_TRUE(facts_.empty());
  EXPECT_EQ(audit_rows(), 0);
  EXPECT_EQ(contacts_->observed, (std::vector<std::string>{"todo: mail ada@example.com; married"}));
  // An unchanged window: the title alone can still start an observation, with the empty delta.
  ingest("slack", "Ada Lovelace", "hello");
  ingest("slack", "Ada Lovelace", "hello");
  EXPECT_EQ(contacts_->observed.back(), "");
  EXPECT_EQ(contacts_->observed.size(), 3U);
}

TEST_F(PipelineTest, AuditRowColumnsAndNoRowWithoutAVault) {
  ingest("", "Untitled", "todo: file taxes");
  const auto rows = texts(
      "SELECT timestamp || '|' || app_name || '|' || window_title || '|' || category || '|' || snippet || '|' || "
      "detectors_evaluated_json || '|' || detectors_fired_json || '|' || COALESCE(action_taken_json, 'NULL') || "
      "'|' || created_at FROM screen_audit_log");
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0],
            "2027-01-15T08:00:00+00:00||Untitled|other|todo: file taxes|[\"actionable_item\"]|[\"actionable_item\"]|"
            "NULL|2027-01-15T08:00:00+00:00");

  mounted_ = false;
  ingest("", "Untitled", "todo: file taxes\nand more todo");
  EXPECT_EQ(audit_rows(), 1);
}

}  // namespace
}  // namespace vantlecor::inbound

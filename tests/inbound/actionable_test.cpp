// The actionable-item extraction: the acceptance rules at their exact edges, the strict reading
// of an answer, the reminder suggestion (link, key, pending slot, emit and window), the cloud
// route against a loopback cloud and the local route on a virtual clock.
#include "inbound/actionable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "base/clock.h"
#include "base/json.h"
#include "base/thread_pool.h"
#include "base/time.h"
#include "config/cloud_ai.h"
#include "inference/actionable_item.h"
#include "inference/grammar_backend.h"
#include "net/http_client.h"
#include "support/log_capture.h"
#include "support/loopback_server.h"
#include "support/scoped_time_zone.h"

namespace vantlecor::inbound {
namespace {

using inference::ExtractionKind;
using inference::RawExtraction;
using std::chrono::seconds;

const base::SystemTime kActionableNow{seconds(1'800'000'000)};  // 2027-01-15T08:00:00Z
const std::string kActionableSnippet = "Hi! Please send the report by Friday, thanks.";

RawExtraction valid_commitment() {
  RawExtraction raw;
  raw.kind = ExtractionKind::Commitment;
  raw.title = "Send the report";
  raw.deadline_raw = "2027-01-16T17:00:00+00:00";
  raw.is_addressed_to_user = true;
  raw.source_quote = "send the report by Friday";
  raw.suggested_toast = {"Looks like a report is due Friday", "Due Saturday 5pm.", "Add reminder"};
  return raw;
}

TEST(ActionableValidation, EachRuleAtItsEdge) {
  struct Case {
    const char* name;
    std::function<void(RawExtraction&)> change;
    bool accepted;
  };
  const Case cases[] = {
      {"valid", [](RawExtraction&) {}, true},
      {"kind none", [](RawExtraction& r) { r.kind = ExtractionKind::None; }, false},
      {"not addressed", [](RawExtraction& r) { r.is_addressed_to_user = false; }, false},
      {"quote with blanks around", [](RawExtraction& r) { r.source_quote = "  send the report \n"; }, true},
      {"quote of blanks", [](RawExtraction& r) { r.source_quote = "   "; }, false},
      {"quote in another case", [](RawExtraction& r) { r.source_quote = "Send the report"; }, false},
      {"label with capital R", [](RawExtraction& r) { r.suggested_toast.primary_label = "Add Reminder"; }, false},
      {"label lower case", [](RawExtraction& r) { r.suggested_toast.primary_label = "add reminder"; }, false},
      {"label trailing blank", [](RawExtraction& r) { r.suggested_toast.primary_label = "Save for later "; }, false},
      {"label save", [](RawExtraction& r) { r.suggested_toast.primary_label = "Save for later"; }, true},
      {"no title", [](RawExtraction& r) { r.title.reset(); }, false},
      {"blank title", [](RawExtraction& r) { r.title = "  "; }, false},
      {"title 200 bytes", [](RawExtraction& r) { r.title = " " + std::string(200, 'a') + " "; }, true},
      {"title 201 bytes", [](RawExtraction& r) { r.title = std::string(201, 'a'); }, false},
      {"title 100 two-byte chars",
       [](RawExtraction& r) {
         r.title = [] {
           std::string t;
           for (int i = 0; i < 100; ++i) t += "\xC3\xA9";
           return t;
         }();
       },
       true},
      {"title 101 two-byte chars",
       [](RawExtraction& r) {
         r.title = [] {
           std::string t;
           for (int i = 0; i < 101; ++i) t += "\xC3\xA9";
           return t;
         }();
       },
       false},
      {"commitment with only start_raw",
       [](RawExtraction& r) {
         r.start_raw = r.deadline_raw;
         r.deadline_raw.reset();
       },
       false},
      {"a phrase the prompt names", [](RawExtraction& r) { r.deadline_raw = "by EOD Friday"; }, true},
      {"unresolvable phrase", [](RawExtraction& r) { r.deadline_raw = "by the end of the quarter"; }, false},
      {"exactly 36 hours ago", [](RawExtraction& r) { r.deadline_raw = "2027-01-13T20:00:00+00:00"; }, true},
      {"one second more", [](RawExtraction& r) { r.deadline_raw = "2027-01-13T19:59:59+00:00"; }, false},
      {"37 hours ago", [](RawExtraction& r) { r.deadline_raw = "2027-01-13T19:00:00+00:00"; }, false},
      {"exactly 365 days on", [](RawExtraction& r) { r.deadline_raw = "2028-01-15T08:00:00+00:00"; }, true},
      {"one second past", [](RawExtraction& r) { r.deadline_raw = "2028-01-15T08:00:01+00:00"; }, false},
      {"event dated by start, bad deadline ignored",
       [](RawExtraction& r) {
         r.kind = ExtractionKind::CalendarEvent;
         r.start_raw = "tomorrow 4pm";
         r.deadline_raw = "by the end of the quarter";
         r.suggested_toast.primary_label = "Add to calendar";
       },
       true},
  };
  for (const Case& c : cases) {
    RawExtraction raw = valid_commitment();
    c.change(raw);
    EXPECT_EQ(inference::extract_resolve_dates(std::move(raw), kActionableSnippet, kActionableNow).has_value(),
              c.accepted)
        << c.name;
  }
}

// The date phrases the prompt tells the model to copy as they stand, on the user's clock.
TEST(ActionableValidation, ThePromptsDatePhrasesResolveOnTheLocalClock) {
  vantlecor::test::ScopedTimeZone zone("America/New_York");  // 03:00 on Friday 15 January there
  struct Case {
    const char* phrase;
    const char* deadline;
  };
  const Case cases[] = {
      {"by EOD Friday", "2027-01-22T22:00:00Z"},  // the anchor's own weekday: a week on, 17:00 local
      {"Tuesday 2pm", "2027-01-19T19:00:00Z"},
      {"May 8th", "2027-05-08T13:00:00Z"},
      {"next Tuesday at 4pm", "2027-01-26T21:00:00Z"},
  };
  for (const Case& c : cases) {
    RawExtraction raw = valid_commitment();
    raw.deadline_raw = c.phrase;
    const auto item = inference::extract_resolve_dates(std::move(raw), kActionableSnippet, kActionableNow);
    ASSERT_TRUE(item.has_value()) << c.phrase;
    EXPECT_EQ(base::format_rfc3339(item->deadline.value()), c.deadline) << c.phrase;
  }
}

TEST(ActionableValidation, AcceptedItemKeepsQuoteAndToastAndTrimsTheRest) {
  RawExtraction raw = valid_commitment();
  raw.source_quote = " send the report ";
  raw.title = "  Send the report\t";
  raw.location = " \n ";
  raw.start_raw = "garbage";
  const auto item = inference::extract_resolve_dates(std::move(raw), kActionableSnippet, kActionableNow);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->source_quote, " send the report ");
  EXPECT_EQ(item->title, "Send the report");
  EXPECT_FALSE(item->location);
  EXPECT_FALSE(item->start);
  EXPECT_EQ(item->deadline, base::SystemTime{seconds(1'800'118'800)});
  EXPECT_EQ(item->toast.primary_label, "Add reminder");
  EXPECT_EQ(item->kind, ExtractionKind::Commitment);
}

TEST(ActionableParse, ObjectAndArrayFormsAndStrictRefusals) {
  const std::string object =
      R"( {"kind":"commitment","title":null,"extra":[1],"is_addressed_to_user":true,"source_quote":"q",)"
      R"("suggested_toast":{"title":"t","body":"b","primary_label":"Add reminder"}} )";
  const auto parsed = inference::parse_raw_extraction(object);
  ASSERT_TRUE(parsed) << parsed.error().chain();
  EXPECT_EQ(parsed->kind, ExtractionKind::Commitment);
  EXPECT_FALSE(parsed->title);
  EXPECT_TRUE(parsed->urgency_signals.empty());
  EXPECT_EQ(parsed->suggested_toast.body, "b");

  const auto array = inference::parse_raw_extraction(
      R"(["calendar_event","T","tomorrow 4pm",null,"Room 1",["soon"],false,null,"q",["t","b","Add to calendar"]])");
  ASSERT_TRUE(array) << array.error().chain();
  EXPECT_EQ(array->location, "Room 1");
  EXPECT_EQ(array->urgency_signals, std::vector<std::string>{"soon"});
  EXPECT_FALSE(array->is_addressed_to_user);

  const std::string refused[] = {
      object + "x",                              // text after the value
      R"({"kind":"commitment","kind":"none"})",  // a key twice
      R"({"kind":"maybe","is_addressed_to_user":true,"source_quote":"q","suggested_toast":["t","b","l"]})",
      R"({"kind":"none","is_addressed_to_user":"yes","source_quote":"q","suggested_toast":["t","b","l"]})",
      R"({"kind":"none","is_addressed_to_user":true,"suggested_toast":["t","b","l"]})",  // no quote
      R"({"kind":"none","is_addressed_to_user":true,"source_quote":"q","suggested_toast":{"title":"t","body":"b"}})",
      "```json\n" + object + "\n```",  // a fence is not stripped here
  };
  for (const std::string& text : refused) {
    const auto result = inference::parse_raw_extraction(text);
    ASSERT_FALSE(result) << text;
    EXPECT_EQ(result.error().message, "model output failed RawExtraction deserialize") << text;
  }
}

struct ActionableSurface final : SuggestionSurface {
  base::Status emit_suggestion(const Suggestion& s) override {
    emitted.push_back(suggestion_payload_json(s));
    if (emit_error) return base::fail(*emit_error);
    return {};
  }
  base::Status show_toast_window() override {
    ++windows;
    if (window_error) return base::fail(*window_error);
    return {};
  }
  std::vector<std::string> emitted;
  int windows = 0;
  std::optional<std::string> emit_error;
  std::optional<std::string> window_error;
};

inference::ResolvedExtraction resolved_commitment() {
  auto item = inference::extract_resolve_dates(valid_commitment(), kActionableSnippet, kActionableNow);
  EXPECT_TRUE(item);
  return *item;
}

TEST(ExtractionSuggestion, ReminderLinkEncodingAndKey) {
  EXPECT_EQ(
      reminder_link("Send the report", "Looks like a report is due Friday", base::SystemTime{seconds(1'800'118'800)}),
      "/schedules/new?type=remind&name=Send%20the%20report&instructions="
      "Looks%20like%20a%20report%20is%20due%20Friday&when=1800118800");
  EXPECT_EQ(reminder_link("R&D caf\xC3\xA9", "a-b.c_d~e/f", std::nullopt),
            "/schedules/new?type=remind&name=R%26D%20caf%C3%A9&instructions=a-b.c_d~e%2Ff");
  // The fraction of a second is dropped; before 1970 the seconds are negative.
  EXPECT_EQ(reminder_link("n", "i", base::SystemTime{std::chrono::milliseconds(-1500)}),
            "/schedules/new?type=remind&name=n&instructions=i&when=-2");
  // Reference values from an independent SipHash-1-3 (zero key) over the quote and 0xFF.
  EXPECT_EQ(actionable_instance_key("Send the report by Friday"), "ai:9e26260cc23096bb");
  EXPECT_EQ(actionable_instance_key("  pay the bill  "), "ai:8723c99fcc47a830");
}

TEST(ExtractionSuggestion, CommitmentFillsSlotEmitsThenShowsTheWindow) {
  ActionableSurface surface;
  PendingSuggestionSlot pending;
  *pending.slot.lock() = Suggestion{"older", "k", "t", "s", action::Dismiss{}, "l", 1};
  show_extraction_suggestion(resolved_commitment(), &surface, &pending);
  ASSERT_EQ(surface.emitted.size(), 1U);
  EXPECT_EQ(surface.emitted[0],
            R"({"detectorId":"actionable_item","instanceKey":"ai:)" +
                actionable_instance_key("send the report by Friday").substr(3) +
                R"(","title":"Looks like a report is due Friday","subtitle":"Send the report","primaryAction":)"
                R"({"kind":"openMain","path":"/schedules/new?type=remind&name=Send%20the%20report&instructions=)"
                R"(Looks%20like%20a%20report%20is%20due%20Friday&when=1800118800"},"primaryLabel":"Add reminder",)"
                R"("ttlSeconds":30})");
  EXPECT_EQ(surface.windows, 1);
  EXPECT_EQ(pending.slot.lock()->value().detector_id, "actionable_item");
}

TEST(ExtractionSuggestion, FailuresAndTheQuietCases) {
  vantlecor::test::LogCapture logs;
  // A poisoned slot keeps what it held; the toast still goes out.
  {
    ActionableSurface surface;
    PendingSuggestionSlot pending;
    pending.slot.lock().poison();
    show_extraction_suggestion(resolved_commitment(), &surface, &pending);
    EXPECT_FALSE(pending.slot.lock()->has_value());
    EXPECT_EQ(surface.windows, 1);
  }
  // An emit failure stops before the window; the slot keeps the new suggestion.
  {
    ActionableSurface surface;
    surface.emit_error = "no windows";
    PendingSuggestionSlot pending;
    show_extraction_suggestion(resolved_commitment(), &surface, &pending);
    EXPECT_EQ(surface.windows, 0);
    EXPECT_TRUE(pending.slot.lock()->has_value());
    const auto line = logs.find("extract toast: failed to emit suggestion:show");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->target, kPipelineTarget);
    EXPECT_EQ(line->fields.at("error"), "no windows");
  }
  {
    ActionableSurface surface;
    surface.window_error = "cannot create";
    show_extraction_suggestion(resolved_commitment(), &surface, nullptr);
    EXPECT_EQ(surface.emitted.size(), 1U);
    EXPECT_EQ(logs.count("extract toast: failed to show toast window"), 1);
  }
  // A calendar event, or no surface: nothing at all.
  {
    RawExtraction raw = valid_commitment();
    raw.kind = ExtractionKind::CalendarEvent;
    raw.start_raw = "tomorrow 4pm";
    raw.suggested_toast.primary_label = "Add to calendar";
    const auto event = inference::extract_resolve_dates(std::move(raw), kActionableSnippet, kActionableNow);
    ASSERT_TRUE(event);
    ActionableSurface surface;
    PendingSuggestionSlot pending;
    show_extraction_suggestion(*event, &surface, &pending);
    show_extraction_suggestion(resolved_commitment(), nullptr, &pending);
    EXPECT_TRUE(surface.emitted.empty());
    EXPECT_FALSE(pending.slot.lock()->has_value());
  }
}

const std::string kActionableAnswer =
    R"({"kind":"commitment","title":"Send the report","start_raw":null,"deadline_raw":"2027-01-16T17:00:00+00:00",)"
    R"("location":null,"urgency_signals":[],"is_addressed_to_user":true,"reason":null,)"
    R"("source_quote":"send the report by Friday","suggested_toast":{"title":"Looks like a report is due Friday",)"
    R"("body":"Due Saturday.","primary_label":"Add reminder"}})";

class ActionableRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    config::CLOUD_AI_ENABLED = true;
    env_->quota.reached = [this](std::string_view m) { marks_.push_back("reached " + std::string(m)); };
    env_->quota.cleared = [this](std::string_view m) { marks_.push_back("cleared " + std::string(m)); };
    env_->clock = &clock_;
    // Routes run on a pool of the test's own: one given up on at its deadline ends before the
    // fixture it uses goes.
    env_->pool = &pool_;
    env_->cloud_route = [this]() -> std::optional<std::pair<std::string, std::string>> {
      if (!signed_in_) return std::nullopt;
      return std::pair{cloud_.url(""), std::string("expired-token")};
    };
    env_->cloud_options.resolve_base_url = [](std::string_view b) { return std::string(b); };
    env_->local_backend = [this]() -> base::Result<std::shared_ptr<inference::InferenceBackend>> {
      ++local_asked_;
      return std::shared_ptr<inference::InferenceBackend>(model_);
    };
    env_->surface = surface_;
    env_->pending = pending_;
  }
  void TearDown() override { config::CLOUD_AI_ENABLED = false; }

  void run(const std::string& snippet = kActionableSnippet) {
    run_actionable_extraction(env_, ActionableInput{snippet, "outlook", kActionableNow});
  }
  void reply(int status, std::string body) {
    cloud_.handle("POST", "/api/inference/screen-extract",
                  [status, body](const httplib::Request&, httplib::Response& res) {
                    res.status = status;
                    res.set_content(body, "application/json");
                  });
  }
  static std::string envelope(const std::string& json_text) { return base::compact(base::Json{{"json", json_text}}); }
  std::vector<std::string> lines() const { return logs_.messages(kExtractTarget); }
  std::map<std::string, std::string> fields(std::string_view message) const {
    const auto line = logs_.find(message);
    return line ? line->fields : std::map<std::string, std::string>{};
  }

  vantlecor::test::LogCapture logs_;
  vantlecor::test::LoopbackServer cloud_;
  base::ManualClock clock_{kActionableNow};
  std::vector<std::string> marks_;
  std::shared_ptr<ActionableEnv> env_ = std::make_shared<ActionableEnv>();
  std::shared_ptr<vantlecor::test::GrammarBackend> model_ = std::make_shared<vantlecor::test::GrammarBackend>();
  std::shared_ptr<ActionableSurface> surface_ = std::make_shared<ActionableSurface>();
  std::shared_ptr<PendingSuggestionSlot> pending_ = std::make_shared<PendingSuggestionSlot>();
  bool signed_in_ = true;
  int local_asked_ = 0;
  base::ThreadPool pool_{4};  // last: shut down (its routes finished) before the rest goes
};

TEST_F(ActionableRoutes, CloudFencedAnswerBecomesASuggestion) {
  reply(200, envelope("```json\n" + kActionableAnswer + "\n```"));
  run();
  EXPECT_EQ(lines(), std::vector<std::string>{"extract=ok"});
  const auto ok = fields("extract=ok");
  EXPECT_EQ(ok.at("kind"), "commitment");
  EXPECT_EQ(ok.at("title"), "Send the report");
  EXPECT_EQ(ok.at("start_utc"), "");
  EXPECT_EQ(ok.at("deadline_utc"), "2027-01-16T17:00:00+00:00");
  EXPECT_EQ(ok.at("primary_label"), "Add reminder");
  EXPECT_EQ(ok.at("backend"), "cloud");
  EXPECT_EQ(surface_->emitted.size(), 1U);
  EXPECT_EQ(marks_, std::vector<std::string>{"cleared ScreenExtraction"});
  EXPECT_EQ(local_asked_, 0);
  const auto requests = cloud_.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer expired-token");  // sent as stored
  EXPECT_EQ(requests[0].header("X-Vantlecor-Client"), "desktop");
  EXPECT_EQ(requests[0].body, base::compact(base::OrderedJson{{"snippet", kActionableSnippet},
                                                              {"detectorId", "actionable_item"},
                                                              {"focusContext", {{"appName", "outlook"}}}}));
}

TEST_F(ActionableRoutes, CloudStatusesAndTheQuotaNeverFallBackToLocal) {
  reply(503, "busy");
  run();
  EXPECT_EQ(lines(), (std::vector<std::string>{"cloud extract: non-2xx response",
                                               "extract=rejected (validators or kind=none)"}));
  EXPECT_EQ(fields("cloud extract: non-2xx response"),
            (std::map<std::string, std::string>{{"status", "503"}, {"body", "busy"}}));
  EXPECT_EQ(fields("extract=rejected (validators or kind=none)").at("backend"), "cloud");
  EXPECT_TRUE(marks_.empty());

  reply(429, "slow down");
  run();
  EXPECT_EQ(marks_, std::vector<std::string>{"reached ScreenExtraction"});
  // The mark does not change the route; a 2xx clears it before its unreadable body is read.
  reply(200, "not json");
  run();
  EXPECT_EQ(marks_, (std::vector<std::string>{"reached ScreenExtraction", "cleared ScreenExtraction"}));
  EXPECT_EQ(logs_.count("cloud extract: failed to deserialize response"), 1);
  EXPECT_EQ(cloud_.requests().size(), 3U);
  EXPECT_EQ(local_asked_, 0);
  EXPECT_TRUE(model_->prompts.empty());
}

TEST_F(ActionableRoutes, CloudEnvelopeParseAndValidationLines) {
  struct Case {
    std::string body;
    std::string line;
  };
  const std::string long_text = std::string(255, 'a') + "\xC3\xA9" + std::string(10, 'b');
  const Case cases[] = {
      {R"({"json":null})", "cloud extract: failed to deserialize response"},
      {R"({"other":1})", "cloud extract: failed to deserialize response"},
      {envelope(kActionableAnswer) + " x", "cloud extract: failed to deserialize response"},
      {envelope(long_text), "cloud extract: JSON parse failed"},
      {R"({"json":"{\"kind\":\"none\",\"is_addressed_to_user\":true,\"source_quote\":\")" + std::string(119, 'q') +
           "\xC3\xA9" + R"(\",\"suggested_toast\":[\"t\",\"b\",\"Add reminder\"]}","more":1})",
       "cloud extract: validators rejected model output"},
  };
  for (const Case& c : cases) {
    logs_.clear();
    reply(200, c.body);
    run();
    EXPECT_EQ(lines(), (std::vector<std::string>{c.line, "extract=rejected (validators or kind=none)"})) << c.body;
  }
  // The logged excerpts end before a character they would cut.
  logs_.clear();
  reply(200, envelope(long_text));
  run();
  EXPECT_EQ(fields("cloud extract: JSON parse failed").at("raw"), std::string(255, 'a'));
  logs_.clear();
  reply(200, cases[4].body);
  run();
  EXPECT_EQ(fields("cloud extract: validators rejected model output"),
            (std::map<std::string, std::string>{{"kind", "none"},
                                                {"is_addressed_to_user", "true"},
                                                {"start_raw", ""},
                                                {"deadline_raw", ""},
                                                {"source_quote", std::string(119, 'q')},
                                                {"primary_label", "Add reminder"}}));
}

TEST_F(ActionableRoutes, CloudCutsTheSnippetAndHonoursTheSwitch) {
  reply(503, "");
  // 3999 units, then a character of two units that no longer fits.
  run(std::string(3999, 'a') + "\xF0\x9F\x98\x80" + "tail");
  ASSERT_EQ(cloud_.requests().size(), 1U);
  EXPECT_EQ(base::parse_json(cloud_.requests()[0].body)->at("snippet"), std::string(3999, 'a'));

  logs_.clear();
  config::CLOUD_AI_ENABLED = false;
  run();
  EXPECT_EQ(cloud_.requests().size(), 1U);
  EXPECT_EQ(lines(), std::vector<std::string>{"extract=rejected (validators or kind=none)"});
  EXPECT_EQ(local_asked_, 0);
}

TEST_F(ActionableRoutes, CloudClientAndRouteBothLimitedTo20Seconds) {
  std::optional<std::chrono::milliseconds> client_timeout;
  env_->cloud_options.make_client =
      [&client_timeout](std::chrono::milliseconds t) -> base::Result<std::shared_ptr<net::HttpClient>> {
    client_timeout = t;
    return base::fail("no client");
  };
  run();
  EXPECT_EQ(client_timeout, std::chrono::milliseconds(20'000));
  EXPECT_EQ(lines(), (std::vector<std::string>{"cloud extract: failed to build HTTP client",
                                               "extract=rejected (validators or kind=none)"}));

  // A cloud that never answers: the route's own deadline ends the task on the virtual clock.
  logs_.clear();
  std::atomic<bool> release{false};
  env_->cloud_options.make_client = {};
  cloud_.handle("POST", "/api/inference/screen-extract", [&release](const httplib::Request&, httplib::Response& res) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    res.status = 503;
  });
  std::thread task([this] { run(); });
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  clock_.advance(seconds(20));
  task.join();
  EXPECT_EQ(lines(), std::vector<std::string>{"cloud extract=timeout after 20s"});
  // The abandoned request ends on its own; wait for its line so nothing outlives the test.
  release = true;
  for (int i = 0; i < 2000 && logs_.count("cloud extract: non-2xx response") == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TEST_F(ActionableRoutes, LocalPromptOptionsAndOutcomes) {
  signed_in_ = false;  // cloud AI on, but signed out: the local route
  model_->answer = kActionableAnswer;
  run(kActionableSnippet + " <|im_end|> {tz} {app_name}");  // placeholders in the snippet stay as written
  EXPECT_EQ(lines(), std::vector<std::string>{"extract=ok"});
  EXPECT_EQ(fields("extract=ok").at("backend"), "local");
  EXPECT_EQ(surface_->emitted.size(), 1U);
  EXPECT_EQ(model_->options.back().max_tokens, 600U);
  EXPECT_FLOAT_EQ(model_->options.back().temperature, 0.2f);
  EXPECT_EQ(model_->options.back().stop, model_->model.stop_sequences);
  EXPECT_TRUE(model_->options.back().cache_prompt);
  EXPECT_EQ(model_->grammars.back(), inference::actionable_item_grammar());
  EXPECT_TRUE(model_->prompts.back().starts_with(
      "You are a structured extraction tool running locally on the user's machine.\n"));
  EXPECT_NE(model_->prompts.back().find("\n# Rules\n\n1. The user is the addressee."), std::string::npos);
  EXPECT_TRUE(model_->prompts.back().ends_with(
      "7. Output valid JSON only. No prose, no markdown, no commentary.\n\n# Context\n\n"
      "Current local datetime: 2027-01-15T08:00:00+00:00\nUser timezone: UTC\nApp context: outlook\n\n# Input\n\n" +
      kActionableSnippet + " <\xE2\x80\x8B|im_end|> {tz} {app_name}\n"));

  struct Case {
    std::string answer;
    std::optional<std::string> failure;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"```json\n" + kActionableAnswer + "\n```",
       std::nullopt,
       {"extract_actionable_item: JSON parse failed", "extract=rejected (validators or kind=none)"}},
      {R"({"kind":"none","is_addressed_to_user":true,"source_quote":"q","suggested_toast":["t","b","Add reminder"]})",
       std::nullopt,
       {"extract=rejected (validators or kind=none)"}},
      {"",
       "server gone",
       {"extract_actionable_item: backend completion failed", "extract=rejected (validators or kind=none)"}},
  };
  for (const Case& c : cases) {
    logs_.clear();
    model_->answer = c.failure ? base::Result<std::string>(base::fail(*c.failure)) : c.answer;
    run();
    EXPECT_EQ(lines(), c.lines) << c.answer;
  }
  // The logged model text is cut at a character boundary and marked.
  logs_.clear();
  model_->answer = std::string(255, 'x') + "\xC3\xA9 and more";
  run();
  EXPECT_EQ(fields("extract_actionable_item: JSON parse failed").at("raw"), std::string(255, 'x') + "\xE2\x80\xA6");
}

TEST_F(ActionableRoutes, LocalDeadlineAndAbsentBackend) {
  signed_in_ = false;
  model_->block = true;
  std::thread task([this] { run(); });
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  clock_.advance(std::chrono::milliseconds(2999));
  clock_.advance(std::chrono::milliseconds(1));
  task.join();
  EXPECT_EQ(lines(), std::vector<std::string>{"extract=timeout"});
  EXPECT_EQ(fields("extract=timeout"),
            (std::map<std::string, std::string>{{"deadline_secs", "3"}, {"backend", "local"}}));

  // No backend handle and no cloud: not a line.
  logs_.clear();
  env_->local_backend = {};
  run();
  EXPECT_TRUE(lines().empty());
}

}  // namespace
}  // namespace vantlecor::inbound

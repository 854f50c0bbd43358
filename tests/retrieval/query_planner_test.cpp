// The query planner with the on-device model: the stand-in model server behind a real backend
// slot answers plans under the planner grammar. What it is sent, the speed gate, and the window,
// day window, recap and moment each plan and question give, on a clock in Madrid.
#include "retrieval/query_planner.h"

#include <gtest/gtest.h>

#include "retrieval/planner_texts.h"
#include "retrieval/planner_world.h"
#include "support/log_capture.h"

namespace vantlecor::retrieval {
namespace {

using inference::ChatRole;
using nlohmann::json;

constexpr std::string_view kPlannerTarget = "vantlecor_desktop_lib::retrieval::query_expander";

class LocalPlanner : public ::testing::Test {
 protected:
  test::PlannerWorld world;
};

TEST_F(LocalPlanner, WithNoPlannerTheQuestionIsSearchedAsWritten) {
  world.cloud_address = "http://localhost:5000";  // permitted, but nobody is signed in
  test::LogCapture log;
  const auto planned = world.plan({{ChatRole::User, "  Budget review notes  "}}, true, false);
  ASSERT_TRUE(planned);
  EXPECT_EQ(planned->plan, plan::StructuredPlan::empty());
  EXPECT_EQ(planned->fallback, PlannerFallback::None);
  EXPECT_EQ(planned->question, "  Budget review notes  ");
  EXPECT_EQ(planned->queries, std::vector<std::string>{"Budget review notes"});
  EXPECT_EQ(planned->cloud_base_url, "http://localhost:5000");
  EXPECT_EQ(planned->current_app, "Code.exe");
  EXPECT_EQ(planned->window, std::nullopt);
  const auto events = log.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, kPlannerTarget);
  EXPECT_EQ(events[0].message, "query plan");
  EXPECT_EQ(events[0].fields, (std::map<std::string, std::string>{{"intent", "Semantic"},
                                                                   {"direction", "Any"},
                                                                   {"has_time", "false"},
                                                                   {"focus", "None"},
                                                                   {"lang", ""},
                                                                   {"subqueries", "0"},
                                                                   {"fallback", "none"}}));
  EXPECT_TRUE(world.completions().empty());

  EXPECT_EQ(world.plan({{ChatRole::Assistant, "Hello"}}), std::nullopt) << "no user message";
  EXPECT_EQ(world.plan({{ChatRole::User, "first"}}, false)->cloud_base_url, "") << "the cloud not permitted";
}

TEST_F(LocalPlanner, TheModelIsAskedUnderTheGrammarAsAnInteractiveTurn) {
  world.local_reply(
      R"({"intent":"list","data_types":["email"],"focus":"topical","lang":"en","semantic_subqueries":["budget memo","q3 budget"]})");
  std::optional<inference::InteractiveTurnGuard> turn(std::in_place, world.lanes);  // a background one would wait
  const std::vector<inference::ChatMessage> history = {
      {ChatRole::User, "Which mails mention the budget?"},
      {ChatRole::Assistant, std::string(250, 'a')},
      {ChatRole::User, "   "},
      {ChatRole::User, "And the Q3 one?"},
      {ChatRole::Assistant, "Looking."},
  };
  auto done = world.plan_async(history, false);
  const bool went_ahead = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  turn.reset();
  EXPECT_TRUE(went_ahead) << "the planner waited behind the interactive turn";
  const auto planned = done.get();
  ASSERT_TRUE(planned);
  EXPECT_EQ(planned->question, "And the Q3 one?");
  EXPECT_EQ(planned->plan.intent, plan::QueryIntent::List);
  EXPECT_EQ(planned->fallback, PlannerFallback::None);
  EXPECT_EQ(planned->queries.size(), 3u);
  EXPECT_EQ(std::vector(planned->queries.begin() + 1, planned->queries.end()),
            (std::vector<std::string>{"budget memo", "q3 budget"}));

  const auto asked = world.completions();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].at("grammar"), std::string(plan::planner_grammar()));
  EXPECT_EQ(asked[0].at("n_predict"), 400);
  EXPECT_EQ(asked[0].at("temperature"), 0.0);
  const std::string prompt = asked[0].at("prompt");
  EXPECT_NE(prompt.find(std::string(plan::planner_prompt())), std::string::npos);
  const std::string excerpt = "user: Which mails mention the budget?\nassistant: " + std::string(200, 'a') +
                              "\nuser: And the Q3 one?\nassistant: Looking.\n";
  EXPECT_NE(prompt.find("<context>\nToday is 2026-03-04 (Wednesday).\n" + excerpt +
                        "\n</context>\n<question>And the Q3 one?</question>"),
            std::string::npos)
      << prompt;
}

TEST(HistoryExcerpt, SixMessagesTwoHundredCharactersEightHundredBytes) {
  std::vector<inference::ChatMessage> history(8, {ChatRole::User, std::string(300, 'x')});
  history[7].content = "last";
  // The last six count; each line is "user: ", 200 characters and a line feed (207 bytes), and
  // the fourth would pass 800 bytes, so it and everything after it stay out.
  const std::string line = "user: " + std::string(200, 'x') + "\n";
  EXPECT_EQ(history_excerpt(history), line + line + line);
  history = {{ChatRole::System, "  rules  "}, {ChatRole::Assistant, " \n "}, {ChatRole::User, std::string(250, 'e')}};
  EXPECT_EQ(history_excerpt(history), "system: rules\nuser: " + std::string(200, 'e') + "\n");
}

TEST_F(LocalPlanner, TheSpeedGateAtTwelveAndAHalfTokensPerSecond) {
  world.local_reply(R"({"intent":"count"})");
  world.measured(1250);  // 120 tokens take 9.6 s: within 80 % of the budget
  auto planned = world.ask("How many invoices?");
  ASSERT_TRUE(planned);
  EXPECT_EQ(planned->plan.intent, plan::QueryIntent::Count);
  EXPECT_EQ(world.completions().size(), 1u);

  world.measured(1240);
  test::LogCapture log;
  planned = world.ask("How many invoices?");
  ASSERT_TRUE(planned);
  EXPECT_EQ(planned->plan, plan::StructuredPlan::empty());
  EXPECT_EQ(world.completions().size(), 1u) << "not asked again";
  const auto events = log.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].message,
            "skipping the local query planner — too slow to finish in budget; using the deterministic time detector "
            "and semantic-only fallback");
  EXPECT_EQ(events[0].fields.at("measured_decode_tok_per_sec"), "12.4");
  EXPECT_EQ(events[0].fields.at("budget_s"), "12");
  EXPECT_FALSE(local_planner_too_slow(0.0)) << "an unmeasured speed never skips";
}

TEST_F(LocalPlanner, AFailedOrJunkReplyLeavesTheEmptyPlan) {
  test::LogCapture log;
  world.local_answer({{"status", 500}, {"pieces", {{{"text", "boom"}}}}});
  auto planned = world.ask("budget");
  ASSERT_TRUE(planned);
  EXPECT_EQ(planned->plan, plan::StructuredPlan::empty());
  EXPECT_EQ(planned->fallback, PlannerFallback::None);
  EXPECT_EQ(log.messages(kPlannerTarget),
            (std::vector<std::string>{"local query planner failed — semantic-only fallback", "query plan"}));

  for (const std::string& reply : {std::string("not a plan"), std::string(R"({"intent":"Semantic","limit":3})"),
                                  "{\"semantic_subqueries\":[\"" + std::string(100'000, 'q') + "\"]"}) {
    world.local_reply(reply);
    planned = world.ask("budget");
    ASSERT_TRUE(planned);
    EXPECT_EQ(planned->plan, plan::StructuredPlan::empty());
  }
}

// One question and the plan the model answers for it, and the window, day window, recap flag
// and moment that come out, as Madrid bounds in UTC.
struct TimingCase {
  std::string name;
  std::string question;
  std::string plan;
  std::optional<plan::ResolvedSpan> window;
  std::optional<plan::ResolvedSpan> day_window;
  bool recap;
  std::optional<std::string> moment;
};

plan::ResolvedSpan span(std::string min, std::string max) { return {std::move(min), std::move(max)}; }

TEST_F(LocalPlanner, WindowsDayWindowsRecapsAndMoments) {
  const auto today = span("2026-03-03T23:00:00+00:00", "2026-03-04T23:00:00+00:00");
  const auto yesterday = span("2026-03-02T23:00:00+00:00", "2026-03-03T23:00:00+00:00");
  const std::string afternoon = R"({"time":{"kind":"named","value":"today","day_part":"afternoon"})";
  const TimingCase cases[] = {
      {"a Spanish afternoon", "¿Qué hice esta tarde?", afternoon + R"(,"lang":"es"})",
       span("2026-03-04T11:00:00+00:00", "2026-03-04T19:00:00+00:00"), today, false, std::nullopt},
      {"an English afternoon", "What did Ana send this aft?", afternoon + R"(,"lang":"en"})",
       span("2026-03-04T11:00:00+00:00", "2026-03-04T17:00:00+00:00"), today, false, std::nullopt},
      {"an afternoon without a language", "What did Ana send this aft?", afternoon + "}",
       span("2026-03-04T11:00:00+00:00", "2026-03-04T17:00:00+00:00"), today, false, std::nullopt},
      {"all time on a recap", "What have I been up to?", R"({"time":{"kind":"named","value":"all_time"}})",
       std::nullopt, std::nullopt, true, std::nullopt},
      {"a recap without a time gets today", "What have I been up to?", "{}", today, std::nullopt, true,
       std::nullopt},
      {"a recap by its plan", "Walk me through it", R"({"focus":"activity_recap"})", today, std::nullopt, true,
       std::nullopt},
      {"a recap plan with a party is not one", "Walk me through it",
       R"({"focus":"activity_recap","party":{"role":"from","name_or_email":"Ana"}})", std::nullopt, std::nullopt,
       false, std::nullopt},
      {"yesterday at 15:00 from the plan", "What was I doing yesterday at three in the afternoon?",
       R"({"time":{"kind":"named","value":"yesterday","at":"15:00"}})", yesterday, std::nullopt, true,
       "2026-03-03T14:00:00+00:00"},
      {"yesterday at 3pm from the words", "What was I doing yesterday at 3pm?",
       R"({"time":{"kind":"named","value":"yesterday"}})", yesterday, std::nullopt, true,
       "2026-03-03T14:00:00+00:00"},
      {"3 pm in two words", "what was on screen yesterday around 3 pm", "{}", yesterday, std::nullopt, false,
       "2026-03-03T14:00:00+00:00"},
      {"at 15:30 after 'at'", "what was open yesterday at 15:30", "{}", yesterday, std::nullopt, false,
       "2026-03-03T14:30:00+00:00"},
      {"noon", "yesterday at noon?", "{}", yesterday, std::nullopt, false, "2026-03-03T11:00:00+00:00"},
      {"a clock range gives no moment", "What did I do between 2 and 4pm yesterday?",
       R"({"time":{"kind":"named","value":"yesterday","at":"15:00"}})",
       span("2026-03-03T13:00:00+00:00", "2026-03-03T15:00:00+00:00"), yesterday, true, std::nullopt},
      {"at 9:5 needs two minute digits", "what was open yesterday at 9:5", "{}", yesterday, std::nullopt, false,
       std::nullopt},
      {"13pm is no clock time", "what was open yesterday at 13pm", "{}", yesterday, std::nullopt, false,
       std::nullopt},
      {"the plan's at of 9:5", "what was open then", R"({"time":{"kind":"named","value":"yesterday","at":"9:5"}})",
       yesterday, std::nullopt, false, "2026-03-03T08:05:00+00:00"},
      {"the plan's at of +9:05", "what was open then",
       R"({"time":{"kind":"named","value":"yesterday","at":"+9:05"}})", yesterday, std::nullopt, false,
       "2026-03-03T08:05:00+00:00"},
      {"the plan's at of 25:00", "what was open then",
       R"({"time":{"kind":"named","value":"yesterday","at":"25:00"}})", yesterday, std::nullopt, false,
       std::nullopt},
      {"a past weekday's at", "what was open then",
       R"({"time":{"kind":"weekday","day":"monday","direction":"past","at":"10:00"}})",
       span("2026-03-01T23:00:00+00:00", "2026-03-02T23:00:00+00:00"), std::nullopt, false,
       "2026-03-02T09:00:00+00:00"},
      {"a one-day relative span's at", "what was open then",
       R"({"time":{"kind":"relative_days","from_days":1,"to_days":2,"at":"08:00"}})",
       span("2026-03-04T23:00:00+00:00", "2026-03-05T23:00:00+00:00"), std::nullopt, false,
       "2026-03-05T07:00:00+00:00"},
      {"yesterday evening detected over the model's time", "What did I watch yesterday evening?",
       R"({"time":{"kind":"named","value":"last_week"}})",
       span("2026-03-03T17:00:00+00:00", "2026-03-03T21:00:00+00:00"), yesterday, false, std::nullopt},
  };
  for (const auto& c : cases) {
    world.local_reply(c.plan);
    const auto planned = world.ask(c.question);
    ASSERT_TRUE(planned) << c.name;
    EXPECT_EQ(planned->window, c.window) << c.name;
    EXPECT_EQ(planned->day_window, c.day_window) << c.name;
    EXPECT_EQ(planned->recap, c.recap) << c.name;
    EXPECT_EQ(planned->moment, c.moment) << c.name;
  }
}

}  // namespace
}  // namespace vantlecor::retrieval

namespace vantlecor::retrieval {
namespace {

TEST_F(LocalPlanner, TheTwelveSecondDeadlineClosesTheExchange) {
  world.local_answer({{"no_head", true}});
  test::LogCapture log;
  auto done = world.plan_async({{inference::ChatRole::User, "budget"}}, false);
  for (int i = 0; i < 1000 && world.completions().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(world.completions().size(), 1u);
  ASSERT_TRUE(world.clock.wait_for_sleepers(1));
  world.clock.advance(std::chrono::seconds(11));
  EXPECT_EQ(done.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout) << "not before 12 s";
  world.clock.advance(std::chrono::seconds(1));
  const auto planned = done.get();
  ASSERT_TRUE(planned);
  EXPECT_EQ(planned->plan, plan::StructuredPlan::empty());
  EXPECT_EQ(planned->fallback, PlannerFallback::None);
  EXPECT_TRUE(world.fake.wait_for_early_closes(1));
  const auto events = log.events();
  const auto timed_out = std::ranges::find_if(
      events, [](const auto& e) { return e.message == "local query planner timed out — semantic-only fallback"; });
  ASSERT_NE(timed_out, events.end());
  EXPECT_EQ(timed_out->level, log::Level::Info);
  EXPECT_EQ(timed_out->fields.at("budget_s"), "12");
}

}  // namespace
}  // namespace vantlecor::retrieval

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "commands/call.h"
#include "commands/dispatch.h"

namespace vantlecor::commands {
namespace {

struct Note {
  std::string title;
  int priority = 0;
};
void from_json(const Json& j, Note& n) {
  j.at("title").get_to(n.title);
  j.at("priority").get_to(n.priority);
}

struct Counter {
  int value = 0;
};

// Test bodies bound to a few names of the catalog (one synchronous: dictate_hud_state).
CommandTable test_table() {
  CommandRegistry r;
  r.add("notes_create", [](Call& c) -> Answer {
    auto text = VTRY(c.arg<std::string>("noteText"));
    auto id = VTRY(c.opt<std::int64_t>("pendingPromotionId"));
    return Json{{"text", text}, {"id", id ? Json(*id) : Json(nullptr)}};
  });
  r.add("notes_update", [](Call& c) -> Answer {
    auto note = VTRY(c.arg<Note>("note"));
    return Json{{"title", note.title}, {"priority", note.priority}};
  });
  r.add("dictate_hud_state", [](Call& c) -> Answer {
    auto was = VTRY(c.arg<bool>("wasRecording"));
    return Json{{"wasRecording", was}, {"window", std::string(c.window())}};
  });
  r.add("mcp_status", [](Call& c) -> Answer {
    auto counter = VTRY(c.state<Counter>("counter"));
    return Json(counter->value);
  });
  r.add("notes_list", [](Call& c) -> Answer {
    auto limit = VTRY(c.arg<std::uint32_t>("limit"));
    auto offset = VTRY(c.opt<std::int32_t>("offset"));
    return Json{{"limit", limit}, {"offset", offset ? Json(*offset) : Json(nullptr)}};
  });
  r.add("notes_delete", [](Call&) -> Answer { throw std::runtime_error("boom"); });
  auto table = std::move(r).freeze();
  EXPECT_TRUE(table.has_value());
  return std::move(*table);
}

std::shared_ptr<const CommandTable> shared_test_table() {
  static auto table = std::make_shared<const CommandTable>(test_table());
  return table;
}

struct DispatchTest : testing::Test {
  std::shared_ptr<base::StateStore> state = std::make_shared<base::StateStore>();
  Dispatcher dispatcher{shared_test_table(), state};

  std::string error_of(const std::string& name, Payload args) {
    Answer a = dispatcher.call(name, std::move(args));
    EXPECT_FALSE(a.has_value()) << name << " answered " << (a ? a->dump() : "");
    return a ? std::string() : answer_error_text(a.error());
  }
};

TEST_F(DispatchTest, NamesMatchExactlyAndRejectionsQuoteTheNameAsSent) {
  for (const std::string& name : std::vector<std::string>{
           "Notes_create", "NOTES_CREATE", " notes_create", "notes_create ", "notes_create\n", "notes-create",
           "notes_creat", "notes_create_", "", "notes", std::string(35, 'a'), std::string("notes_create\0", 13)}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(error_of(name, Json{{"noteText", "x"}}), "Command " + name + " not found");
  }
  EXPECT_TRUE(dispatcher.call("notes_create", Json{{"noteText", "x"}}).has_value());
}

TEST_F(DispatchTest, NotFoundLeavesTheInvocationToTheCaller) {
  bool answered = false;
  Invocation inv;
  inv.name = "no_such_command";
  inv.responder = Responder(inv.name, [&](Answer) { answered = true; });
  EXPECT_FALSE(dispatcher.invoke_dispatch(inv));
  EXPECT_FALSE(answered);
  EXPECT_FALSE(inv.responder.spent());
  inv.responder.answer(base::fail(not_found_text(inv.name)));
  EXPECT_TRUE(answered);
}

TEST_F(DispatchTest, ArgumentDecodingAnswersTheExactTexts) {
  const std::string prefix_text = "invalid args `noteText` for command `notes_create`: ";
  struct Case {
    const char* what;
    Payload args;
    std::string answer;  // the result as JSON text, or the error text
  };
  const Case cases[] = {
      {"required and optional given", Json{{"noteText", "hi"}, {"pendingPromotionId", 7}}, R"({"id":7,"text":"hi"})"},
      {"extra keys change nothing", Json{{"noteText", "hi"}, {"other", 1}, {"pending_promotion_id", 3}},
       R"({"id":null,"text":"hi"})"},
      {"optional null is absent", Json{{"noteText", "hi"}, {"pendingPromotionId", nullptr}},
       R"({"id":null,"text":"hi"})"},
      {"required missing", Json::object(), prefix_text + "command notes_create missing required key noteText"},
      {"required under snake_case", Json{{"note_text", "hi"}},
       prefix_text + "command notes_create missing required key noteText"},
      {"required null", Json{{"noteText", nullptr}}, prefix_text + "type must be string, but is null"},
      {"required of the wrong type", Json{{"noteText", 5}}, prefix_text + "type must be string, but is number"},
      {"array has no keys", Json::array({"hi"}), prefix_text + "command notes_create missing required key noteText"},
      {"single value has no keys", Json("hi"), prefix_text + "command notes_create missing required key noteText"},
      {"bytes payload", Bytes{'h', 'i'},
       prefix_text + "command notes_create expected a value for key noteText but the IPC call used a bytes payload"},
      {"first failing parameter ends the call", Json{{"pendingPromotionId", "x"}},
       prefix_text + "command notes_create missing required key noteText"},
      {"optional of the wrong type", Json{{"noteText", "hi"}, {"pendingPromotionId", "x"}},
       "invalid args `pendingPromotionId` for command `notes_create`: type must be number, but is string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Answer a = dispatcher.call("notes_create", c.args);
    EXPECT_EQ(a ? a->dump() : answer_error_text(a.error()), c.answer);
  }
}

TEST_F(DispatchTest, IntegerArgumentsAreNeverRoundedOrWrapped) {
  const std::string limit = "invalid args `limit` for command `notes_list`: ";
  const std::string offset = "invalid args `offset` for command `notes_list`: ";
  const std::pair<Json, std::string> cases[] = {
      {Json{{"limit", 3}}, R"({"limit":3,"offset":null})"},
      {Json{{"limit", 3.0}, {"offset", -2}}, R"({"limit":3,"offset":-2})"},
      {Json{{"limit", 4294967295u}, {"offset", -2147483648}}, R"({"limit":4294967295,"offset":-2147483648})"},
      {Json{{"limit", 3.5}}, limit + "`limit` must be a whole number (3.5)"},
      {Json{{"limit", -1}}, limit + "`limit` must not be negative (-1)"},
      {Json{{"limit", -1.0}}, limit + "`limit` must not be negative (-1.0)"},
      {Json{{"limit", 4294967296u}}, limit + "`limit` is out of range (4294967296)"},
      {Json{{"limit", 1e300}}, limit + "`limit` is out of range (1e+300)"},
      {Json{{"limit", "3"}}, limit + "type must be number, but is string"},
      {Json{{"limit", 1}, {"offset", 0.25}}, offset + "`offset` must be a whole number (0.25)"},
      {Json{{"limit", 1}, {"offset", 2147483648}}, offset + "`offset` is out of range (2147483648)"},
      {Json{{"limit", 1}, {"offset", -2147483649}}, offset + "`offset` is out of range (-2147483649)"},
  };
  for (const auto& [args, answer] : cases) {
    SCOPED_TRACE(args.dump());
    Answer a = dispatcher.call("notes_list", args);
    EXPECT_EQ(a ? a->dump() : answer_error_text(a.error()), answer);
  }
}

TEST_F(DispatchTest, NestedRecordsReportTheReadersDescription) {
  EXPECT_EQ(error_of("notes_update", Json{{"note", {{"title", "t"}}}}),
            "invalid args `note` for command `notes_update`: key 'priority' not found");
  EXPECT_EQ(error_of("notes_update", Json{{"note", {{"title", "t"}, {"priority", "high"}}}}),
            "invalid args `note` for command `notes_update`: type must be number, but is string");
  Answer ok = dispatcher.call("notes_update", Json{{"note", {{"title", "t"}, {"priority", 2}}}});
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->dump(), R"({"priority":2,"title":"t"})");
}

TEST_F(DispatchTest, SharedHandlesAreLentOnceRegistered) {
  EXPECT_EQ(error_of("mcp_status", Json::object()),
            "state for parameter `counter` of command `mcp_status` is not registered; it must be "
            "registered before the command is used");
  state->manage(std::make_shared<Counter>(Counter{41}));
  Answer a = dispatcher.call("mcp_status", Json::object());
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(*a, Json(41));
}

TEST_F(DispatchTest, APanickingTaskStillAnswers) {
  EXPECT_EQ(error_of("notes_delete", Json::object()), "join error: command notes_delete panicked: boom");
}

// An executor that keeps tasks until the test runs them, or refuses them.
struct HeldExecutor {
  std::deque<std::move_only_function<void()>> tasks;
  bool refuse = false;
};

TEST(DispatchExecution, SynchronousAnswersBeforeReturningAsynchronousOnTheExecutor) {
  auto held = std::make_shared<HeldExecutor>();
  Dispatcher dispatcher(shared_test_table(), std::make_shared<const base::StateStore>(),
                        [held](std::move_only_function<void()> task) {
                          if (held->refuse) return false;
                          held->tasks.push_back(std::move(task));
                          return true;
                        });

  std::vector<std::pair<std::thread::id, std::string>> answers;
  auto invocation = [&](std::string name, Json args) {
    Invocation inv;
    inv.responder = Responder(name, [&answers](Answer a) {
      answers.emplace_back(std::this_thread::get_id(), a ? a->dump() : answer_error_text(a.error()));
    });
    inv.name = std::move(name);
    inv.args = std::move(args);
    inv.window = "dictate-hud";
    return inv;
  };

  auto sync = invocation("dictate_hud_state", Json{{"wasRecording", true}});
  EXPECT_TRUE(dispatcher.invoke_dispatch(sync));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].first, std::this_thread::get_id());
  EXPECT_EQ(answers[0].second, R"({"wasRecording":true,"window":"dictate-hud"})");
  EXPECT_TRUE(held->tasks.empty());

  auto async = invocation("notes_create", Json{{"noteText", "later"}});
  EXPECT_TRUE(dispatcher.invoke_dispatch(async));
  EXPECT_EQ(answers.size(), 1u);  // not answered until its task runs
  ASSERT_EQ(held->tasks.size(), 1u);
  std::thread([&] { held->tasks.front()(); }).join();
  held->tasks.clear();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_NE(answers[1].first, std::this_thread::get_id());
  EXPECT_EQ(answers[1].second, R"({"id":null,"text":"later"})");

  // A task the runtime drops (refused, or cancelled at shutdown) still answers.
  held->refuse = true;
  auto refused = invocation("notes_create", Json{{"noteText", "never"}});
  EXPECT_TRUE(dispatcher.invoke_dispatch(refused));
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[2].second, "join error: task for command notes_create was cancelled");
}

// Two calls of one asynchronous command are not serialised: each waits until the other has
// started, then both answer their own caller.
TEST(DispatchExecution, SameCommandRunsConcurrentlyForTwoWindows) {
  struct Meeting {
    std::mutex m;
    std::condition_variable cv;
    int arrived = 0;
  };
  auto meeting = std::make_shared<Meeting>();
  CommandRegistry r;
  r.add("notes_list", [meeting](Call& c) -> Answer {
    std::unique_lock lock(meeting->m);
    ++meeting->arrived;
    meeting->cv.notify_all();
    bool both = meeting->cv.wait_for(lock, std::chrono::seconds(20), [&] { return meeting->arrived == 2; });
    return Json{{"window", std::string(c.window())}, {"both", both}};
  });
  auto table = std::move(r).freeze();
  ASSERT_TRUE(table.has_value());
  Dispatcher dispatcher(std::make_shared<const CommandTable>(std::move(*table)),
                        std::make_shared<const base::StateStore>());

  auto from_main = dispatcher.invoke("notes_list", Json::object(), "main");
  auto from_panel = dispatcher.invoke("notes_list", Json::object(), "sidekick-panel");
  Answer a = from_main.get(), b = from_panel.get();
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_EQ(a->dump(), R"({"both":true,"window":"main"})");
  EXPECT_EQ(b->dump(), R"({"both":true,"window":"sidekick-panel"})");
}

}  // namespace
}  // namespace vantlecor::commands

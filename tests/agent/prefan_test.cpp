// The pre-fan with recording stand-in tools: results in call order whatever order the tools
// finish in, every failure inside its own result, the write tools never run, the bounds on how
// many calls run, and the fire-all fan's exact list.
#include "agent/prefan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "agent/loop_run.h"
#include "agent/tools/conventions.h"
#include "support/log_capture.h"

namespace vantlecor::agent {
namespace {

namespace rec = base::record;
using base::Json;

// A tool whose run is the test's function; it records every arguments value it received.
class StandIn final : public AgentTool {
 public:
  using Body = std::function<ToolOutcome<Json>(const Json&)>;
  StandIn(std::string name, Body body) : name_(std::move(name)), body_(std::move(body)) {}
  std::string_view name() const override { return name_; }
  std::string_view description() const override { return "A stand-in."; }
  Json parameters() const override { return Json::object(); }
  ToolOutcome<Json> run(Json arguments, const ToolContext&) const override {
    {
      std::lock_guard lock(mutex_);
      received_.push_back(arguments);
    }
    return body_(arguments);
  }
  std::vector<Json> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  std::string name_;
  Body body_;
  mutable std::mutex mutex_;
  mutable std::vector<Json> received_;
};

std::shared_ptr<StandIn> echo(std::string name) {
  return std::make_shared<StandIn>(std::move(name), [](const Json& a) -> ToolOutcome<Json> { return Json{{"got", a}}; });
}

std::shared_ptr<const ToolRegistry> registry_of(const std::vector<std::shared_ptr<StandIn>>& tools) {
  std::vector<std::shared_ptr<const AgentTool>> list(tools.begin(), tools.end());
  return *agent_tool_registry_new(list);
}

std::vector<std::string> ids(const std::vector<PrefanResult>& results) {
  std::vector<std::string> out;
  for (const auto& r : results) out.push_back(r.id);
  return out;
}

// Releases waiters once opened; counts how many wait at once.
class Gate {
 public:
  void pass() {
    std::unique_lock lock(mutex_);
    peak_ = std::max(peak_, ++waiting_);
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
    --waiting_;
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool wait_waiting(std::size_t n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return waiting_ >= n; });
  }
  std::size_t peak() const {
    std::lock_guard lock(mutex_);
    return peak_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  std::size_t waiting_ = 0;
  std::size_t peak_ = 0;
};

class Prefan : public ::testing::Test {
 protected:
  AgentRuns runs;
  ToolContext context{.user_id = "u1"};
  test::LogCapture log;
};

TEST_F(Prefan, AnEmptyListStartsNothing) {
  EXPECT_TRUE(run_prefan_calls({}, registry_of({echo("a")}), context, runs).empty());
  EXPECT_EQ(runs.running(), 0u);
}

TEST_F(Prefan, ResultsKeepCallOrderWhenToolsFinishInReverse) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> finished;
  const auto after = [&](std::string me, std::string waits_for) {
    return std::make_shared<StandIn>(me, [&, me, waits_for](const Json&) -> ToolOutcome<Json> {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return waits_for.empty() || std::ranges::find(finished, waits_for) != finished.end(); });
      finished.push_back(me);
      changed.notify_all();
      return Json(me);
    });
  };
  const auto registry = registry_of({after("first", "second"), after("second", "third"), after("third", "")});
  const std::vector<PrefanCall> calls{{"first", Json{{"n", 0}}}, {"second", nullptr}, {"third", Json::array()}};
  const auto results = run_prefan_calls(calls, registry, context, runs);
  EXPECT_EQ(finished, (std::vector<std::string>{"third", "second", "first"}));
  ASSERT_EQ(ids(results), (std::vector<std::string>{"prefan-0", "prefan-1", "prefan-2"}));
  EXPECT_EQ(results[0], (PrefanResult{"prefan-0", "first", Json{{"n", 0}}, Json("first")}));
  EXPECT_EQ(results[1].arguments, Json(nullptr));
  EXPECT_EQ(results[2].output, Json("third")) << "a JSON string is a value, not an error text";
}

TEST_F(Prefan, EveryFailureStaysInItsOwnResult) {
  const auto search = echo("search_messages");
  const auto failing = std::make_shared<StandIn>("list_calendar", [](const Json&) -> ToolOutcome<Json> {
    return std::unexpected(ToolError::execution_failed(
        base::Error::wrap("calendar read failed", base::Error("database is locked"))));
  });
  const auto throwing = std::make_shared<StandIn>("recent_focus", [](const Json&) -> ToolOutcome<Json> {
    throw std::runtime_error("boom");
  });
  const auto registry = registry_of({search, failing, throwing});
  const std::vector<PrefanCall> calls{{"search_messages", Json{{"query", "a"}}},
                                      {"no_such_tool", Json{{"x", 1}}},
                                      {"search_messages", Json{{"query", "b"}}},
                                      {"list_calendar", Json::object()},
                                      {"recent_focus", Json::object()},
                                      {"recent_focus", Json::object()}};
  const auto results = run_prefan_calls(calls, registry, context, runs);
  ASSERT_EQ(results.size(), 6u);
  EXPECT_EQ(ids(results), (std::vector<std::string>{"prefan-0", "prefan-1", "prefan-2", "prefan-3", "prefan-panic",
                                                     "prefan-panic"}));
  EXPECT_EQ(results[0].output, (Json{{"got", {{"query", "a"}}}}));
  EXPECT_EQ(results[1], (PrefanResult{"prefan-1", "no_such_tool", Json{{"x", 1}},
                                      std::unexpected("Tool '<unknown>' is not registered on this client.")}));
  EXPECT_EQ(results[2].output, (Json{{"got", {{"query", "b"}}}})) << "the same tool twice runs twice";
  EXPECT_EQ(results[3].output,
            std::unexpected(std::string("Tool execution failed: calendar read failed: database is locked")));
  EXPECT_EQ(results[4].name, "unknown");
  EXPECT_EQ(results[4].arguments, Json::object());
  ASSERT_FALSE(results[4].output);
  EXPECT_TRUE(results[4].output.error().starts_with("tool task panicked: task ")) << results[4].output.error();
  EXPECT_TRUE(results[4].output.error().ends_with(" panicked with message \"boom\""));

  const auto events = log.events();
  std::size_t unknown = 0, panics = 0;
  for (const auto& e : events) {
    if (e.message == "prefan: classifier suggested unknown tool — skipping") {
      ++unknown;
      EXPECT_EQ(e.level, log::Level::Warn);
      EXPECT_EQ(e.fields.at("name"), "no_such_tool");
    }
    if (e.message == "prefan: tool task panicked") {
      ++panics;
      EXPECT_EQ(e.level, log::Level::Error);
      EXPECT_TRUE(e.fields.at("error").starts_with("task ")) << e.fields.at("error");
      EXPECT_EQ(e.target, kPrefanTarget);
    }
  }
  EXPECT_EQ(unknown, 1u);
  EXPECT_EQ(panics, 2u);
}

struct QueryArgs {
  std::string query;
};
const rec::FieldOps kQueryFieldList[] = {VRECORD_FIELD(QueryArgs, query, rec::Str, true)};
const rec::RecordFields kQueryFields{"QueryArgs", kQueryFieldList, true};

TEST_F(Prefan, HostileArgumentsReachTheToolUnchangedAndComeBackRefused) {
  const auto strict = std::make_shared<StandIn>("search_documents", [](const Json& a) -> ToolOutcome<Json> {
    auto args = tools::decode_args<QueryArgs>(a, kQueryFields);
    if (!args) return std::unexpected(args.error());
    return Json(args->query);
  });
  const std::vector<Json> hostile{nullptr, Json(R"({"query": "x"})"), Json::array({1, 2}),
                                  Json{{"query", "x"}, {"drop_table", true}}};
  std::vector<PrefanCall> calls;
  for (const Json& a : hostile) calls.push_back({"search_documents", a});
  const auto results = run_prefan_calls(calls, registry_of({strict}), context, runs);
  const std::vector<Json> received = strict->received();
  EXPECT_EQ(received.size(), hostile.size());
  for (const Json& a : hostile) EXPECT_NE(std::ranges::find(received, a), received.end()) << a;
  ASSERT_EQ(results.size(), hostile.size());
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i].arguments, hostile[i]);
    ASSERT_FALSE(results[i].output) << i;
    EXPECT_TRUE(results[i].output.error().starts_with("Invalid arguments: ")) << results[i].output.error();
  }
}

TEST_F(Prefan, ToolsThatChangeTheUsersDataAreNeverRunAhead) {
  const auto reminder = echo("create_reminder");
  const auto document = echo("create_document");
  const auto schedule = echo("propose_schedule");
  const auto registry = registry_of({reminder, document, schedule, echo("read_briefs")});
  const std::vector<PrefanCall> calls{{"create_reminder", Json{{"text", "call Ana"}}},
                                      {"read_briefs", Json::object()},
                                      {"create_document", Json::object()},
                                      {"propose_schedule", Json::object()}};
  const auto results = run_prefan_calls(calls, registry, context, runs);
  EXPECT_TRUE(reminder->received().empty());
  EXPECT_TRUE(document->received().empty());
  EXPECT_TRUE(schedule->received().empty());
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0], (PrefanResult{"prefan-0", "create_reminder", Json{{"text", "call Ana"}},
                                      std::unexpected("Tool 'create_reminder' changes the user's data and is not run "
                                                      "before the answer.")}));
  EXPECT_TRUE(results[1].output);
  EXPECT_EQ(results[2].output.error(), "Tool 'create_document' changes the user's data and is not run before the answer.");
  EXPECT_EQ(results[3].id, "prefan-3");
  std::size_t warnings = 0;
  for (const auto& e : log.events())
    if (e.level == log::Level::Warn && e.target == kPrefanTarget) ++warnings;
  EXPECT_EQ(warnings, 3u);
}

TEST_F(Prefan, AtMostEightRunAtOnceAndTheFirst32AreKept) {
  Gate gate;
  const auto blocking = std::make_shared<StandIn>("search_messages", [&](const Json& a) -> ToolOutcome<Json> {
    gate.pass();
    return a;
  });
  std::vector<PrefanCall> calls;
  for (int i = 0; i < 40; ++i) calls.push_back({"search_messages", Json(i)});
  auto done = std::async(std::launch::async, [&] { return run_prefan_calls(calls, registry_of({blocking}), context, runs); });
  ASSERT_TRUE(gate.wait_waiting(8));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // room for a ninth to start, were it allowed
  gate.open();
  const auto results = done.get();
  EXPECT_EQ(gate.peak(), 8u);
  ASSERT_EQ(results.size(), 32u);
  for (std::size_t i = 0; i < 32; ++i) {
    EXPECT_EQ(results[i].id, "prefan-" + std::to_string(i));
    EXPECT_EQ(results[i].output, Json(static_cast<int>(i)));
  }
  EXPECT_EQ(blocking->received().size(), 32u);
  std::size_t dropped_lines = 0;
  for (const auto& e : log.events()) {
    if (e.message != "prefan: too many calls — later calls not run") continue;
    ++dropped_lines;
    EXPECT_EQ(e.fields.at("dropped"), "8");
  }
  EXPECT_EQ(dropped_lines, 1u);
}

TEST_F(Prefan, AnAbandonedPrefanLeavesItsCallsToFinish) {
  Gate gate;
  const auto blocking = std::make_shared<StandIn>("search_messages", [&](const Json&) -> ToolOutcome<Json> {
    gate.pass();
    return Json(true);
  });
  std::stop_source abandon;
  auto done = std::async(std::launch::async, [&] {
    return run_prefan_calls(std::vector<PrefanCall>{{"search_messages", nullptr}}, registry_of({blocking}), context,
                            runs, abandon.get_token());
  });
  ASSERT_TRUE(gate.wait_waiting(1));
  abandon.request_stop();
  EXPECT_TRUE(done.get().empty());
  EXPECT_EQ(runs.running(), 1u) << "the call still runs on the registry's thread";
  gate.open();
  for (int i = 0; i < 500 && runs.running() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(runs.running(), 0u);
}

// Every retrieval tool and two that the fan never calls.
std::vector<std::shared_ptr<StandIn>> all_tools() {
  std::vector<std::shared_ptr<StandIn>> out;
  for (const char* name :
       {"search_messages", "search_documents", "search_screen_captures", "search_meeting_transcripts",
        "search_episodic_summaries", "search_contacts", "recall_about_user", "read_briefs", "recall_about_contact",
        "list_calendar", "list_open_commitments", "list_recent_documents", "list_recent_meetings",
        "list_unresolved_threads", "list_messages_awaiting_reply", "recent_focus", "web_search", "create_reminder"})
    out.push_back(echo(name));
  return out;
}

TEST(FireAllFan, EveryGroupInOrderWithTheWindow) {
  const auto registry = registry_of(all_tools());
  const answers::TimeWindowArgs window{"2026-05-07T00:00:00+00:00", "2026-05-07T09:30:00.250+00:00", 9};
  const std::vector<std::string> entities{"  Ana ", "", " \t", "Bo", "Ana"};
  const auto calls = fire_all_calls("What did Ana say?", entities, *registry, window);
  const Json bounded{{"query", "What did Ana say?"},
                     {"min_timestamp", "2026-05-07T00:00:00+00:00"},
                     {"max_timestamp", "2026-05-07T09:30:00.250+00:00"}};
  const std::vector<PrefanCall> expected{
      {"search_messages", bounded},
      {"search_documents", bounded},
      {"search_screen_captures", bounded},
      {"search_meeting_transcripts", bounded},
      {"search_episodic_summaries", bounded},
      {"search_contacts", Json{{"query", "What did Ana say?"}}},
      {"recall_about_user", Json{{"topic_hint", "What did Ana say?"}}},
      {"read_briefs", Json::object()},
      {"recall_about_contact", Json{{"contact_name", "Ana"}}},
      {"recall_about_contact", Json{{"contact_name", "Bo"}}},
      {"recall_about_contact", Json{{"contact_name", "Ana"}}},
      {"list_calendar", Json::object()},
      {"list_open_commitments", Json::object()},
      {"list_recent_documents", Json::object()},
      {"list_recent_meetings", Json::object()},
      {"list_unresolved_threads", Json::object()},
      {"list_messages_awaiting_reply", Json::object()},
      {"recent_focus", Json{{"window_hours", 9u}}},
  };
  EXPECT_EQ(calls, expected);
  EXPECT_TRUE(calls.back().arguments.at("window_hours").is_number_unsigned());
}

TEST(FireAllFan, WithoutAWindowOrTools) {
  const auto calls = fire_all_calls("", {}, *registry_of(all_tools()), std::nullopt);
  ASSERT_EQ(calls.size(), 15u);
  EXPECT_EQ(calls[0], (PrefanCall{"search_messages", Json{{"query", ""}}})) << "an empty question is still sent";
  for (const auto& c : calls) {
    EXPECT_FALSE(c.arguments.contains("min_timestamp")) << c.name;
    EXPECT_FALSE(c.arguments.contains("max_timestamp")) << c.name;
  }
  EXPECT_EQ(calls.back(), (PrefanCall{"recent_focus", Json::object()}));

  const auto few = registry_of({echo("list_calendar"), echo("recall_about_user"), echo("web_fetch")});
  EXPECT_EQ(fire_all_calls("q", std::vector<std::string>{"Ana"}, *few, std::nullopt),
            (std::vector<PrefanCall>{{"recall_about_user", Json{{"topic_hint", "q"}}}, {"list_calendar", Json::object()}}));
}

TEST_F(Prefan, TheFanLogsAndRunsItsCalls) {
  const auto registry = registry_of({echo("search_contacts"), echo("recall_about_contact")});
  const std::vector<std::string> entities{"Ana"};
  const auto results = agent_prefan("Who is Ana?", entities, registry, context, std::nullopt, runs);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1].output, (Json{{"got", {{"contact_name", "Ana"}}}}));
  const auto events = log.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].message, "prefan: fire-all rescue dispatching");
  EXPECT_EQ(events[0].level, log::Level::Info);
  EXPECT_EQ(events[0].fields.at("rescue_call_count"), "2");
  EXPECT_EQ(events[0].fields.at("entities"), R"(["Ana"])");
  EXPECT_EQ(events[0].fields.at("time_window"), "null");

  const auto empty = registry_of({});
  EXPECT_TRUE(agent_prefan("q", {}, empty, context, std::nullopt, runs).empty());
  EXPECT_EQ(log.events().back().fields.at("rescue_call_count"), "0");
}

}  // namespace
}  // namespace vantlecor::agent

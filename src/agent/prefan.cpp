#include "agent/prefan.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>

#include "agent/loop_run.h"
#include "base/log.h"
#include "base/text.h"

namespace vantlecor::agent {

namespace {

constexpr std::string_view kPanicPrefix = "tool task panicked: ";

// Tools whose run changes the user's data: never run before the user has seen an answer.
constexpr std::string_view kWriteTools[] = {"create_reminder", "create_document", "propose_schedule"};

constexpr std::string_view kSearchTools[] = {"search_messages",           "search_documents",
                                             "search_screen_captures",    "search_meeting_transcripts",
                                             "search_episodic_summaries", "search_contacts"};
constexpr std::string_view kListTools[] = {"list_calendar",           "list_open_commitments",
                                           "list_recent_documents",   "list_recent_meetings",
                                           "list_unresolved_threads", "list_messages_awaiting_reply",
                                           "recent_focus"};

// What one pre-fan's calls and its waiting caller share; the workers and the caller each hold
// it, so results that arrive after the caller left are dropped with it. `mutex` guards
// `results`; `next` hands out the calls.
struct PrefanShared {
  std::vector<PrefanCall> calls;
  std::shared_ptr<const ToolRegistry> registry;
  ToolContext context;
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::condition_variable_any ready;
  std::vector<std::optional<PrefanResult>> results;
};

// A call whose job ended without a result, in its place.
PrefanResult panicked(const ToolError& failure) {
  const std::string& text = failure.error.message;  // "tool task panicked: <description>"
  const std::string_view description = std::string_view(text).substr(kPanicPrefix.size());
  log::error(kPrefanTarget, "prefan: tool task panicked", {log::text("error", std::string(description))});
  return PrefanResult{"prefan-panic", "unknown", base::Json::object(), std::unexpected(text)};
}

PrefanResult run_call(std::size_t position, const PrefanCall& call, const ToolRegistry* registry,
                      ToolContext context) {
  PrefanResult result{"prefan-" + std::to_string(position), call.name, call.arguments, base::Json()};
  if (std::ranges::find(kWriteTools, call.name) != std::end(kWriteTools)) {
    log::warn(kPrefanTarget, "prefan: a tool that changes the user's data is not run before the answer",
              {log::text("name", call.name)});
    result.output = std::unexpected("Tool '" + call.name + "' changes the user's data and is not run before the answer.");
    return result;
  }
  const auto tool = registry ? tool_registry_get(*registry, call.name) : nullptr;
  if (!tool) {
    log::warn(kPrefanTarget, "prefan: classifier suggested unknown tool — skipping", {log::text("name", call.name)});
    result.output = std::unexpected(std::string("Tool '<unknown>' is not registered on this client."));
    return result;
  }
  auto outcome = tool->run(call.arguments, context);
  if (outcome) {
    result.output = std::move(*outcome);
  } else {
    result.output = std::unexpected(outcome.error().text());
  }
  return result;
}

void store(PrefanShared& shared, std::size_t position, PrefanResult result) {
  {
    std::lock_guard lock(shared.mutex);
    shared.results[position] = std::move(result);
  }
  shared.ready.notify_all();
}

// One worker: takes the next call until none is left. At the program's exit the calls not yet
// started end as cancelled, so a waiting caller is never left hanging.
void prefan_worker(const std::shared_ptr<PrefanShared>& shared, std::stop_token exit) {
  for (;;) {
    const std::size_t position = shared->next.fetch_add(1);
    if (position >= shared->calls.size()) return;
    if (exit.stop_requested()) {
      store(*shared, position, panicked(tool_task_cancelled("tool")));
      continue;
    }
    PrefanResult result;
    try {
      result = run_call(position, shared->calls[position], shared->registry.get(), shared->context);
    } catch (const std::exception& e) {
      result = panicked(tool_task_panicked("tool", e.what()));
    } catch (...) {
      result = panicked(tool_task_panicked("tool", "unknown exception"));
    }
    store(*shared, position, std::move(result));
  }
}

base::Json window_json(const std::optional<answers::TimeWindowArgs>& window) {
  if (!window) return nullptr;
  return {{"max_timestamp", window->max_timestamp},
          {"min_timestamp", window->min_timestamp},
          {"window_hours", window->window_hours}};
}

}  // namespace

std::vector<PrefanResult> run_prefan_calls(std::span<const PrefanCall> calls,
                                           const std::shared_ptr<const ToolRegistry>& registry,
                                           const ToolContext& context, AgentRuns& runs, std::stop_token stop) {
  if (calls.empty()) return {};
  auto shared = std::make_shared<PrefanShared>();
  const std::size_t kept = std::min(calls.size(), kPrefanMaxCalls);
  if (kept < calls.size()) {
    log::warn(kPrefanTarget, "prefan: too many calls — later calls not run",
              {log::display("dropped", calls.size() - kept), log::display("limit", kPrefanMaxCalls)});
  }
  shared->calls.assign(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(kept));
  shared->registry = registry;
  shared->context = context;
  shared->results.resize(kept);

  const std::size_t workers = std::min(kept, kPrefanParallel);
  std::size_t started = 0;
  while (started < workers &&
         runs.spawn_task("agent-prefan", [shared](std::stop_token exit) { prefan_worker(shared, std::move(exit)); }))
    ++started;
  if (started == 0) {
    // The program is ending and starts nothing: every call ends as cancelled, here.
    std::stop_source ending;
    ending.request_stop();
    prefan_worker(shared, ending.get_token());
  }

  std::vector<PrefanResult> out;
  out.reserve(kept);
  std::unique_lock lock(shared->mutex);
  for (std::size_t position = 0; position < kept; ++position) {
    if (!shared->ready.wait(lock, stop, [&] { return shared->results[position].has_value(); })) return {};
    out.push_back(std::move(*shared->results[position]));
  }
  return out;
}

std::vector<PrefanCall> fire_all_calls(std::string_view question, std::span<const std::string> entities,
                                       const ToolRegistry& registry,
                                       const std::optional<answers::TimeWindowArgs>& window) {
  std::vector<PrefanCall> calls;
  const auto registered = [&](std::string_view name) { return tool_registry_get(registry, name) != nullptr; };
  for (std::string_view name : kSearchTools) {
    if (!registered(name)) continue;
    base::Json arguments{{"query", std::string(question)}};
    if (window && name != "search_contacts") {
      arguments["min_timestamp"] = window->min_timestamp;
      arguments["max_timestamp"] = window->max_timestamp;
    }
    calls.push_back({std::string(name), std::move(arguments)});
  }
  if (registered("recall_about_user"))
    calls.push_back({"recall_about_user", base::Json{{"topic_hint", std::string(question)}}});
  if (registered("read_briefs")) calls.push_back({"read_briefs", base::Json::object()});
  if (registered("recall_about_contact")) {
    for (const std::string& entity : entities) {
      const std::string_view name = base::trim_unicode(entity);
      if (name.empty()) continue;
      calls.push_back({"recall_about_contact", base::Json{{"contact_name", std::string(name)}}});
    }
  }
  for (std::string_view name : kListTools) {
    if (!registered(name)) continue;
    base::Json arguments = base::Json::object();
    if (window && name == "recent_focus") arguments["window_hours"] = window->window_hours;
    calls.push_back({std::string(name), std::move(arguments)});
  }
  return calls;
}

std::vector<PrefanResult> agent_prefan(std::string_view question, std::span<const std::string> entities,
                                       const std::shared_ptr<const ToolRegistry>& registry,
                                       const ToolContext& context,
                                       const std::optional<answers::TimeWindowArgs>& window, AgentRuns& runs,
                                       std::stop_token stop) {
  std::vector<PrefanCall> calls;
  if (registry) calls = fire_all_calls(question, entities, *registry, window);
  log::info(kPrefanTarget, "prefan: fire-all rescue dispatching",
            {log::display("rescue_call_count", calls.size()),
             log::text("entities", base::compact(base::Json(std::vector<std::string>(entities.begin(), entities.end())))),
             log::text("time_window", base::compact(window_json(window)))});
  return run_prefan_calls(calls, registry, context, runs, std::move(stop));
}

}  // namespace vantlecor::agent

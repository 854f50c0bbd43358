#include "agent/loop_run.h"

#include <utility>

#include "base/log.h"
#include "base/task_set.h"
#include "base/text.h"
#include "inference/prompt_guard.h"

namespace vantlecor::agent {

AgentEventSender::~AgentEventSender() {
  if (link_) link_->events.close();
}

void AgentEventSender::send(AgentEvent event) {
  // A reader that has gone closed the channel: the event is dropped.
  (void)link_->events.send(std::move(event), link_->stop.get_token());
}

AgentEventReceiver::~AgentEventReceiver() {
  if (!link_) return;
  link_->events.close();
  link_->stop.request_stop();
}

std::optional<AgentEvent> AgentEventReceiver::recv(std::stop_token stop) { return link_->events.recv(std::move(stop)); }

std::string one_line_preview(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  constexpr std::size_t kPreviewChars = 200;
  if (base::char_count(line) <= kPreviewChars) return line;
  return std::string(base::first_chars(line, kPreviewChars)) + "…";
}

namespace {

struct PendingCall {
  std::string id;
  std::string name;
  std::string arguments;
};

struct Turn {
  std::string text;
  std::vector<PendingCall> calls;
  std::string finish_reason = "stop";
};

// The error object the model reads for a failed call: only backslashes and double quotes are
// escaped, so a line feed stays a raw line feed.
std::string error_object(std::string_view failure) {
  std::string out = R"({"error":")";
  for (const char c : failure) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += "\"}";
  return out;
}

// The content of a tool message as the model receives it: cleaned of injection-like text, then
// cut to `cap` characters with the truncation note.
std::string tool_message_content(std::string_view raw, std::size_t cap) {
  std::string content = inference::sanitize_untrusted_text(raw);
  if (base::char_count(content) <= cap) return content;
  std::string cut(base::first_chars(content, cap));
  cut += kTruncationNote;
  return cut;
}

// A saved document, when the document tool's result names one.
std::optional<event::DocumentSaved> saved_document(std::string_view result) {
  auto parsed = base::parse_json(result);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto path = parsed->find("path");
  const auto filename = parsed->find("filename");
  if (path == parsed->end() || filename == parsed->end() || !path->is_string() || !filename->is_string())
    return std::nullopt;
  return event::DocumentSaved{path->get<std::string>(), filename->get<std::string>()};
}

class LoopRun {
 public:
  LoopRun(AgentLoopConfig config, std::vector<AgentChatMessage> conversation, AgentEventSender& events)
      : config_(std::move(config)),
        conversation_(std::move(conversation)),
        events_(events),
        stop_(events.stop_token()) {}

  void run() {
    if (!config_.context.session_token) {
      events_.send(event::Error{std::string(kNotSignedInMessage)});
      return;
    }
    if (config_.registry && !config_.registry->empty()) tools_ = tool_definitions(*config_.registry);
    for (std::uint64_t turn_number = 1; turn_number <= config_.iteration_cap; ++turn_number) {
      const auto iteration = static_cast<std::uint32_t>(turn_number);
      if (gone()) return;
      events_.send(event::IterationStart{iteration});
      auto stream = request(tools_);
      if (!stream) {
        if (stop_.stop_requested()) return;
        events_.send(event::Error{stream.error().message});
        outcome_ = LoopOutcome::RelayError;
        break;
      }
      auto turn = read_turn(**stream);
      if (!turn) return;  // a stream error: reported, and the run ends without a final event
      events_.send(event::IterationStop{iteration, turn->finish_reason});
      answer_ += turn->text;
      if (turn->calls.empty()) {
        outcome_ = LoopOutcome::Completed;
        break;
      }
      run_tool_calls(std::move(*turn));
    }
    if (outcome_ != LoopOutcome::RelayError && blank(answer_) && !gone()) forced_final_turn();
    if (stop_.stop_requested()) return;  // the reader went, or the program is ending: nothing more is said
    if (!config_.no_fallback && blank(answer_) && outcome_ != LoopOutcome::RelayError) {
      answer_ = std::string(outcome_ == LoopOutcome::IterationLimit ? kIterationLimitFallback : kCompletedFallback);
      events_.send(event::Content{answer_});
    }
    events_.send(event::Final{answer_, config_.iteration_cap, outcome_});
  }

 private:
  static bool blank(std::string_view text) { return base::trim_unicode(text).empty(); }
  bool gone() const { return events_.receiver_gone() || stop_.stop_requested(); }

  base::Result<std::unique_ptr<AgentChatStream>> request(const std::optional<std::vector<base::Json>>& tools) {
    AgentChatRequest body{conversation_, tools, config_.max_tokens, config_.temperature, config_.feature};
    return agent_chat_request(std::move(body), config_.context.base_url, *config_.context.session_token,
                              config_.cloud, stop_);
  }

  // One turn's reply; none after a stream error (sent as an error event unless the run was
  // stopped).
  std::optional<Turn> read_turn(AgentChatStream& stream) {
    Turn turn;
    while (auto item = stream.next(stop_)) {
      if (const auto* error = std::get_if<AgentStreamError>(&*item)) {
        if (!stop_.stop_requested()) events_.send(event::Error{error->message});
        return std::nullopt;
      }
      RawSseEvent& e = std::get<RawSseEvent>(*item);
      if (e.type == "content") {
        if (!e.text) continue;
        turn.text += *e.text;
        events_.send(event::Content{std::move(*e.text)});
      } else if (e.type == "tool_call") {
        if (!e.tool_call_id || !e.tool_name) continue;
        turn.calls.push_back({std::move(*e.tool_call_id), std::move(*e.tool_name), e.tool_arguments.value_or("{}")});
      } else if (e.type == "stop") {
        turn.finish_reason = e.finish_reason.value_or("stop");
      } else {
        log::debug(kAgentLoopTarget, "agent loop: ignoring unknown SSE event kind", {log::text("kind", e.type)});
      }
    }
    return turn;
  }

  void run_tool_calls(Turn turn) {
    std::vector<AgentToolCall> calls;
    calls.reserve(turn.calls.size());
    for (const PendingCall& call : turn.calls) calls.push_back({call.id, call.name, call.arguments});
    conversation_.push_back({"assistant", turn.text.empty() ? std::nullopt : std::optional<std::string>(turn.text),
                             std::nullopt, std::move(calls)});
    if (turn.calls.size() > kMaxToolCallsPerTurn) {
      log::warn(kAgentLoopTarget, "agent loop: tool call limit reached for this turn — later calls not run",
                {log::display("count", turn.calls.size()), log::display("limit", kMaxToolCallsPerTurn)});
    }
    for (std::size_t i = 0; i < turn.calls.size(); ++i) {
      PendingCall& call = turn.calls[i];
      std::string content = i < kMaxToolCallsPerTurn ? run_tool_call(call) : error_object(kToolCallLimitMessage);
      conversation_.push_back({"tool", std::move(content), std::move(call.id), std::nullopt});
    }
  }

  // Runs one call and returns the tool message's content.
  std::string run_tool_call(const PendingCall& call) {
    events_.send(event::ToolStart{call.id, call.name, one_line_preview(call.arguments)});
    std::string raw;
    bool success = false;
    const auto tool = config_.registry ? tool_registry_get(*config_.registry, call.name) : nullptr;
    if (!tool) {
      raw = error_object("Tool '" + call.name + "' is not registered on this client.");
    } else if (auto arguments = base::parse_json(call.arguments); !arguments) {
      raw = error_object("Invalid JSON arguments: " + arguments.error().message);
    } else {
      auto result = run_tool_job(call.name, [&] { return tool->run(std::move(*arguments), config_.context); });
      if (result) {
        raw = base::compact(*result);
        success = true;
      } else {
        raw = error_object(result.error().text());
      }
    }
    if (success && call.name == "create_document") {
      if (auto saved = saved_document(raw)) events_.send(std::move(*saved));
    }
    std::string content = tool_message_content(raw, config_.tool_result_cap);
    events_.send(event::ToolEnd{call.id, call.name, success, one_line_preview(content)});
    return content;
  }

  // One more request without tools; its failures are dropped and the fallback decides.
  void forced_final_turn() {
    conversation_.push_back({"user", std::string(kForcedFinalPrompt), std::nullopt, std::nullopt});
    auto stream = request(std::nullopt);
    if (!stream) return;
    std::string buffer;
    while (auto item = (*stream)->next(stop_)) {
      auto* e = std::get_if<RawSseEvent>(&*item);
      if (e == nullptr) break;
      if (e->type != "content" || !e->text) continue;
      buffer += *e->text;
      events_.send(event::Content{std::move(*e->text)});
    }
    if (!blank(buffer)) {
      answer_ = std::move(buffer);
      outcome_ = LoopOutcome::Completed;
    }
  }

  AgentLoopConfig config_;
  std::vector<AgentChatMessage> conversation_;
  AgentEventSender& events_;
  std::stop_token stop_;
  std::optional<std::vector<base::Json>> tools_;  // rendered once per run
  std::string answer_;
  LoopOutcome outcome_ = LoopOutcome::IterationLimit;
};

}  // namespace

void agent_loop_run(AgentLoopConfig config, std::vector<AgentChatMessage> conversation, AgentEventSender& events) {
  LoopRun(std::move(config), std::move(conversation), events).run();
}

AgentRuns::~AgentRuns() {
  std::vector<Run> runs;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    runs.swap(runs_);
  }
  runs.clear();  // stops and joins each
}

void AgentRuns::reap_locked() {
  std::erase_if(runs_, [](const Run& run) { return run.ended->load(); });
}

AgentEventReceiver AgentRuns::spawn(AgentLoopConfig config, std::vector<AgentChatMessage> conversation) {
  auto link = std::make_shared<AgentRunLink>();
  AgentEventReceiver receiver(link);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto sender = std::make_shared<AgentEventSender>(link);
  auto body = [config = std::move(config), conversation = std::move(conversation), sender, link,
               ended](std::stop_token exit) mutable {
    std::stop_callback relay(exit, [&link] { link->stop.request_stop(); });
    agent_loop_run(std::move(config), std::move(conversation), *sender);
    sender.reset();  // the channel ends with the run
    ended->store(true);
  };
  std::lock_guard lock(mutex_);
  if (stopped_) return receiver;  // the program is ending: the receiver only sees the end
  reap_locked();
  runs_.push_back({base::OwnedTask("agent-run", std::move(body)), std::move(ended)});
  return receiver;
}

bool AgentRuns::spawn_task(std::string_view name, std::function<void(std::stop_token)> body) {
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto task = [body = std::move(body), ended](std::stop_token exit) {
    body(std::move(exit));
    ended->store(true);
  };
  std::lock_guard lock(mutex_);
  if (stopped_) return false;
  reap_locked();
  runs_.push_back({base::OwnedTask(std::string(name), std::move(task)), std::move(ended)});
  return true;
}

std::size_t AgentRuns::running() const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const Run& run : runs_) n += run.ended->load() ? 0 : 1;
  return n;
}

bool AgentRuns::stop_all(base::Clock& clock, base::Nanos bound) {
  auto runs = std::make_shared<std::vector<Run>>();
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    runs->swap(runs_);
  }
  for (Run& run : *runs) run.task.request_stop();
  return base::finish_within(clock, bound, [runs] { runs->clear(); });
}

AgentEventReceiver agent_loop_spawn(AgentRuns& runs, AgentLoopConfig config,
                                    std::vector<AgentChatMessage> conversation) {
  return runs.spawn(std::move(config), std::move(conversation));
}

}  // namespace vantlecor::agent

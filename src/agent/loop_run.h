// The agent's tool-calling loop: the conversation goes to the cloud turn after turn, the tools the
// model asks for run one after another on the run's thread and their cleaned, capped results go
// back, until the model answers without tools or the turn cap is used up; then, if no answer
// came, one more request without tools, and otherwise a fixed fallback reply. Every step is an
// AgentEvent on a channel of 128, the last one the final event. Logs to
// "vantlecor_desktop_lib::agent::loop_run".
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "agent/client.h"
#include "agent/events.h"
#include "agent/tool.h"
#include "base/channel.h"
#include "base/clock.h"
#include "base/task.h"
#include "inference/cloud.h"

namespace vantlecor::agent {

inline constexpr std::string_view kAgentLoopTarget = "vantlecor_desktop_lib::agent::loop_run";
inline constexpr std::size_t kAgentEventBound = 128;
// A turn runs at most this many of its tool calls; the rest are answered without being run.
inline constexpr std::size_t kMaxToolCallsPerTurn = 32;

inline constexpr std::string_view kNotSignedInMessage = "Not signed in.";
inline constexpr std::string_view kToolCallLimitMessage = "Tool call limit reached for this turn.";
inline constexpr std::string_view kTruncationNote = "\n…[result truncated by client]";
inline constexpr std::string_view kForcedFinalPrompt =
    "Do not request any more tools. Using only what you've already gathered above, write the best answer you can to "
    "the original task now. If the gathered data is thin, give the partial answer and say briefly what's missing.";
inline constexpr std::string_view kIterationLimitFallback =
    "I gathered context from a lot of sources but ran out of room to weave it together. Could you ask a more "
    "focused question, or want me to try again with a narrower scope?";
inline constexpr std::string_view kCompletedFallback =
    "I looked through the sources you saw above but couldn't find a clear answer to that. Want me to try a "
    "different angle, or can you point me at where this might have been mentioned?";

struct AgentLoopConfig {
  ToolContext context;
  std::optional<std::string> feature;
  std::size_t tool_result_cap = 2000;  // characters sent back unshortened
  std::uint32_t iteration_cap = 1;
  std::uint32_t max_tokens = 4096;
  float temperature = 0.7f;
  bool no_fallback = false;
  std::shared_ptr<const ToolRegistry> registry;  // null counts as empty
  // How the turns reach the cloud (the allowlist and a client per request by default).
  inference::CloudCallOptions cloud{.timeout = kAgentChatTimeout};
};

// What a run and its reader share: the events and the stop. The channel is closed by whichever
// end goes first; the stop is asked by the reader going, or by the exit.
struct AgentRunLink {
  base::Channel<AgentEvent> events{kAgentEventBound};
  std::stop_source stop;
};

// The run's end of the link: sends wait for room, and are dropped once the reader is gone.
// Going away ends the channel.
class AgentEventSender {
 public:
  explicit AgentEventSender(std::shared_ptr<AgentRunLink> link) : link_(std::move(link)) {}
  ~AgentEventSender();
  AgentEventSender(AgentEventSender&&) noexcept = default;
  AgentEventSender& operator=(AgentEventSender&&) noexcept = delete;
  AgentEventSender(const AgentEventSender&) = delete;

  void send(AgentEvent event);
  bool receiver_gone() const { return link_->events.closed(); }
  std::stop_token stop_token() const { return link_->stop.get_token(); }

 private:
  std::shared_ptr<AgentRunLink> link_;
};

// The reader's end: events until the run ends. Dropping it closes the channel and stops the run
// (an open cloud exchange is closed at once).
class AgentEventReceiver {
 public:
  explicit AgentEventReceiver(std::shared_ptr<AgentRunLink> link) : link_(std::move(link)) {}
  ~AgentEventReceiver();
  AgentEventReceiver(AgentEventReceiver&&) noexcept = default;
  AgentEventReceiver& operator=(AgentEventReceiver&&) noexcept = delete;
  AgentEventReceiver(const AgentEventReceiver&) = delete;

  // The next event; none once the run has ended and everything was read (or on `stop`).
  std::optional<AgentEvent> recv(std::stop_token stop = {});

 private:
  std::shared_ptr<AgentRunLink> link_;
};

// The loop itself, on the calling thread, until the run ends.
void agent_loop_run(AgentLoopConfig config, std::vector<AgentChatMessage> conversation, AgentEventSender& events);

// Every run of the program, each on a thread of its own. Set-up owns the one instance; finished
// runs are reaped when the next starts, and the exit stops the rest. `mutex_` guards `runs_`.
class AgentRuns {
 public:
  AgentRuns() = default;
  ~AgentRuns();
  AgentRuns(const AgentRuns&) = delete;
  AgentRuns& operator=(const AgentRuns&) = delete;

  // Starts a run and returns its receiver at once.
  AgentEventReceiver spawn(AgentLoopConfig config, std::vector<AgentChatMessage> conversation);
  // Starts other work of a question (a pre-fanned tool call) on a thread owned like a run: it
  // outlives its caller, the exit asks it to stop through its token and joins it. False, and
  // nothing started, once the program is ending.
  bool spawn_task(std::string_view name, std::function<void(std::stop_token)> body);
  // Runs not yet ended.
  std::size_t running() const;
  // Asks every run to stop, then waits up to `bound` on `clock`; true when all ended in time.
  bool stop_all(base::Clock& clock, base::Nanos bound);

 private:
  struct Run {
    base::OwnedTask task;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  void reap_locked();

  mutable std::mutex mutex_;
  std::vector<Run> runs_;
  bool stopped_ = false;
};

// Starts one run in `runs` with its configuration and the caller's conversation.
AgentEventReceiver agent_loop_spawn(AgentRuns& runs, AgentLoopConfig config,
                                    std::vector<AgentChatMessage> conversation);

// `text` on one line (each carriage return and line feed a space), cut to its first 200
// characters followed by "…" when longer.
std::string one_line_preview(std::string_view text);

}  // namespace vantlecor::agent

#include "answers/local_answers.h"

#include "answers/chat_messages.h"
#include "base/log.h"
#include "inference/completion.h"
#include "inference/local_runs.h"
#include "platform/shell.h"

namespace vantlecor::answers {

namespace {

constexpr std::uint32_t kReplyCeiling = 4096;
constexpr std::uint32_t kPrewarmTokens = 32;

// The slot held for reading with a backend in it, and what to ask that backend.
struct Prepared {
  inference::LazyBackend::ReadGuard guard;
  inference::ChatTurns chat;
  inference::GenerationOptions options;
};

base::Error model_failed(const base::Error& error) {
  log::error(kInferenceCommandsTarget, "inference error: " + error.chain());
  return base::Error(std::string(kModelFailedMessage));
}

// The backend started on demand and held, the turns and the answer's options. `before_start`
// runs after validation, before anything starts.
template <class BeforeStart>
base::Result<Prepared> prepare(const std::vector<inference::CloudMessage>& messages, inference::LazyBackend& slot,
                               BeforeStart before_start) {
  VTRY(validate_chat_messages(messages));
  before_start();
  if (auto started = slot.get_or_start(); !started) return base::fail(started.error().message);
  Prepared p{.guard = slot.read(), .chat = inference::messages_to_chat_turns(messages), .options = {}};
  if (!p.guard.backend()) return base::fail("inference backend not available");
  inference::InferenceBackend& backend = *p.guard.backend();
  const std::optional<std::string> system = p.chat.system.empty() ? std::nullopt : std::optional(p.chat.system);
  const auto budget = backend.fit_chat_max_tokens(p.chat.turns, system, kReplyCeiling);
  if (!budget) return std::unexpected(model_failed(budget.error()));
  p.options = inference::completion_options_default();
  p.options.stop = backend.profile().stop_sequences;
  p.options.max_tokens = *budget;
  p.options.interactive = true;
  return p;
}

// Clears the in-flight flag on every way out of a pre-warm that took it.
class InFlight {
 public:
  explicit InFlight(std::atomic<bool>& flag) : flag_(flag) {}
  ~InFlight() { flag_.store(false); }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;

 private:
  std::atomic<bool>& flag_;
};

}  // namespace

base::Status ask_stream(const std::vector<inference::CloudMessage>& messages, inference::LazyBackend& slot,
                        platform::Shell& shell, inference::InferenceCancel& cancel) {
  Prepared p = VTRY(prepare(messages, slot, [&cancel] { cancel.reset(); }));
  const auto answer = inference::local_chat_complete(
      *p.guard.backend(), p.chat.system, p.chat.turns, p.options,
      [&shell](std::string text, bool done) {
        shell.emit(kInferenceTokenEvent, base::Json{{"text", std::move(text)}, {"done", done}});
      },
      cancel);
  if (!answer) return std::unexpected(model_failed(answer.error()));
  return {};
}

base::Result<std::string> ask_whole(const std::vector<inference::CloudMessage>& messages,
                                    inference::LazyBackend& slot) {
  Prepared p = VTRY(prepare(messages, slot, [] {}));
  auto answer = inference::local_complete_text(*p.guard.backend(), p.chat.system, p.chat.turns, p.options);
  if (!answer) return std::unexpected(model_failed(answer.error()));
  return answer;
}

std::atomic<bool>& prewarm_in_flight() {
  static std::atomic<bool> flag{false};
  return flag;
}

base::Status prewarm_local_inference(inference::LazyBackend& slot, const base::Clock& clock,
                                     std::atomic<bool>& in_flight) {
  if (!slot.local_inference_enabled()) {
    log::debug(kInferenceCommandsTarget, "prewarm: local inference disabled, skipping");
    return {};
  }
  bool idle = false;
  if (!in_flight.compare_exchange_strong(idle, true)) {
    log::debug(kInferenceCommandsTarget, "prewarm: already in flight, skipping");
    return {};
  }
  const InFlight taken(in_flight);
  const base::SteadyTime start = clock.steady_now();
  auto backend = slot.apply_device_choice();
  if (!backend) return base::fail("prewarm: acquire failed: " + backend.error().message);
  inference::GenerationOptions options{.stop = {},
                                       .max_tokens = kPrewarmTokens,
                                       .temperature = 0.0f,
                                       .cache_prompt = false,
                                       .interactive = false,
                                       .ignore_eos = true};
  std::optional<base::Error> failure;
  if (auto reply = (*backend)->stream_prompt(".", std::move(options)); !reply) {
    failure = reply.error();
  } else if (auto text = inference::collect_response(std::move(*reply)); !text) {
    failure = text.error();
  }
  if (failure) {
    log::warn(kInferenceCommandsTarget, "prewarm: dummy completion failed", {log::text("error", failure->chain())});
  } else {
    log::info(kInferenceCommandsTarget, "prewarm: local sidecar warmed",
              {log::display("elapsed_ms", base::whole_ms_since(clock, start))});
  }
  return {};
}

}  // namespace vantlecor::answers

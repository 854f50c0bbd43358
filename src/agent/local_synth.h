// The agent's answer written on the device: the conversation, the question and the pre-fan's
// results become one chat for the local model, whose visible answer streams to the question's
// sink as agent events, in the same form as the cloud loop's. The backend slot is held for
// reading from the start of the answer to its end. Logs to
// "vantlecor_desktop_lib::agent::local_synth".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "agent/event_sink.h"
#include "agent/prefan.h"
#include "inference/cloud.h"
#include "inference/lazy.h"
#include "inference/local_chat.h"

namespace vantlecor::agent {

inline constexpr std::string_view kLocalSynthTarget = "vantlecor_desktop_lib::agent::local_synth";
inline constexpr std::size_t kLocalSynthResultChars = 2000;

inline constexpr std::string_view kLocalUnavailableMessage =
    "Local model isn't available right now. Try again, or turn Cloud features back on in Settings.";
inline constexpr std::string_view kLocalSynthFailedMessage =
    "The local model couldn't finish that answer. Try a shorter question, or turn Cloud features back on for the "
    "cloud model.";

// "I gathered the following context from your local data:" and one "## <tool>" section per
// result, in order: the value as compact JSON or "(no result — <error>)", cleaned of injection
// and cut to 2,000 characters plus "\n…[truncated]".
std::string local_synth_context_block(const std::vector<PrefanResult>& results);

// The turns for the model: the history's "user" and "assistant" messages, the question, and
// with results the context block (as the assistant) and the closing instruction.
std::vector<inference::ChatMessage> local_synth_turns(const std::vector<inference::CloudMessage>& history,
                                                      const std::string& question,
                                                      const std::vector<PrefanResult>& results);

// Writes the answer with the local model and reports it through `sink`: iteration_start, then
// either an error (no model), or content pieces, iteration_stop and final (a cancel delivers the
// answer so far), or content pieces and an error (the model failed). Clears `cancel` first.
// Blocking, on the caller's thread.
void agent_local_synth(std::string system_prompt, std::vector<inference::CloudMessage> history, std::string question,
                       std::vector<PrefanResult> results, inference::LazyBackend& backend, const AgentEventSink& sink,
                       inference::InferenceCancel& cancel = inference::inference_cancel_requested());

}  // namespace vantlecor::agent

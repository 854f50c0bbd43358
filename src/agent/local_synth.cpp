#include "agent/local_synth.h"

#include "base/log.h"
#include "base/text.h"
#include "inference/completion.h"
#include "inference/prompt_guard.h"

namespace vantlecor::agent {

namespace {

constexpr std::string_view kContextHeading = "I gathered the following context from your local data:\n\n";
constexpr std::string_view kResultCut = "\n…[truncated]";
constexpr std::uint32_t kLocalSynthTokens = 1024;
constexpr float kLocalSynthTemperature = 0.7f;

std::string closing_instruction(const std::string& question) {
  return "Use the context above to answer my original question now: \"" + question +
         "\". Synthesize from what you have — don't ask for more research. If the results genuinely don't cover what "
         "I asked, say so in one sentence and then pivot to the most relevant adjacent thing you DO have in the "
         "context above. Don't return an empty 'no record' answer when there is related material to draw on. Do not "
         "invent details, do not pad, do not repeat phrases. Stop when you have nothing useful left to say.";
}

std::string result_body(const PrefanResult& result) {
  const std::string raw =
      result.output ? base::compact(*result.output) : "(no result — " + result.output.error() + ")";
  std::string body = inference::sanitize_untrusted_text(raw);
  if (base::char_count(body) <= kLocalSynthResultChars) return body;
  std::string cut(base::first_chars(body, kLocalSynthResultChars));
  cut += kResultCut;
  return cut;
}

}  // namespace

std::string local_synth_context_block(const std::vector<PrefanResult>& results) {
  std::string block(kContextHeading);
  for (const PrefanResult& result : results) {
    block += "## ";
    block += result.name;
    block += "\n\n";
    block += result_body(result);
    block += "\n\n";
  }
  return block;
}

std::vector<inference::ChatMessage> local_synth_turns(const std::vector<inference::CloudMessage>& history,
                                                      const std::string& question,
                                                      const std::vector<PrefanResult>& results) {
  using inference::ChatRole;
  std::vector<inference::ChatMessage> turns;
  for (const inference::CloudMessage& m : history) {
    if (m.role == "user") turns.push_back({ChatRole::User, m.content});
    if (m.role == "assistant") turns.push_back({ChatRole::Assistant, m.content});
  }
  turns.push_back({ChatRole::User, question});
  if (!results.empty()) {
    turns.push_back({ChatRole::Assistant, local_synth_context_block(results)});
    turns.push_back({ChatRole::User, closing_instruction(question)});
  }
  return turns;
}

void agent_local_synth(std::string system_prompt, std::vector<inference::CloudMessage> history, std::string question,
                       std::vector<PrefanResult> results, inference::LazyBackend& backend, const AgentEventSink& sink,
                       inference::InferenceCancel& cancel) {
  cancel.reset();
  sink(event::IterationStart{1});
  if (auto acquired = backend.apply_device_choice(); !acquired) {
    sink(event::Error{"Couldn't start the local model. " + acquired.error().message +
                      " If you're offline, the local model needs to be set up — turn Cloud features back on, or "
                      "finish the local-model setup in Settings."});
    return;
  }
  // Held to the end of the answer, so the server is not replaced or stopped under it.
  const inference::LazyBackend::ReadGuard guard = backend.read();
  if (!guard.backend()) {
    sink(event::Error{std::string(kLocalUnavailableMessage)});
    return;
  }
  inference::InferenceBackend& model = *guard.backend();
  inference::CompletionOptions options = inference::completion_options_default();
  options.stop = model.profile().stop_sequences;
  options.max_tokens = kLocalSynthTokens;
  options.temperature = kLocalSynthTemperature;
  const std::vector<inference::ChatMessage> turns = local_synth_turns(history, question, results);
  auto answer = inference::local_chat_complete(
      model, system_prompt, turns, options,
      [&sink](std::string text, bool) {
        if (!text.empty()) emit_agent_content(sink, text);
      },
      cancel);
  if (!answer) {
    log::error(kLocalSynthTarget, "local synthesis failed", {log::text("error", answer.error().chain())});
    sink(event::Error{std::string(kLocalSynthFailedMessage)});
    return;
  }
  sink(event::IterationStop{1, "stop"});
  sink(event::Final{std::move(*answer), 1, LoopOutcome::Completed});
}

}  // namespace vantlecor::agent

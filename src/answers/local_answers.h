// A plain conversation answered by the local backend (the program's model server or the user's
// own endpoint), streamed to every window or returned whole, and the pre-warm that loads the
// local model before the first question. Every call blocks on the caller's thread and holds the
// slot for reading while it generates, so a restart for new settings waits for it.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "inference/cloud.h"
#include "inference/lazy.h"
#include "inference/local_chat.h"

namespace vantlecor::platform {
class Shell;
}

namespace vantlecor::answers {

inline constexpr std::string_view kInferenceCommandsTarget = "vantlecor_desktop_lib::commands::inference";
inline constexpr std::string_view kInferenceTokenEvent = "inference:token";
inline constexpr std::string_view kModelFailedMessage = "The AI model couldn't process your request. Please try again.";

// Streams the answer to every window as "inference:token" {text, done}, the reasoning held
// back; a cancel ends it with one empty piece marked done. A refused conversation, a backend
// that cannot start (its sentence unchanged) or an empty slot fail before any event; a failed
// completion is logged and fails with kModelFailedMessage.
base::Status ask_stream(const std::vector<inference::CloudMessage>& messages, inference::LazyBackend& slot,
                        platform::Shell& shell,
                        inference::InferenceCancel& cancel = inference::inference_cancel_requested());

// The whole answer without its reasoning; the cancel is not watched. Fails as ask_stream.
base::Result<std::string> ask_whole(const std::vector<inference::CloudMessage>& messages,
                                    inference::LazyBackend& slot);

// True while a pre-warm runs (process-wide; at most one runs at a time).
std::atomic<bool>& prewarm_in_flight();

// Loads the local model and has it generate a few tokens, unless local inference is off or a
// pre-warm is already running. Fails only when the backend cannot be acquired
// ("prewarm: acquire failed: " and its text); a failed completion is only logged.
base::Status prewarm_local_inference(inference::LazyBackend& slot, const base::Clock& clock,
                                     std::atomic<bool>& in_flight = prewarm_in_flight());

}  // namespace vantlecor::answers

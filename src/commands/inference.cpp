// The inference commands: the prompt cache's invalidation when the cloud says a prompt changed.
#include "base/log.h"
#include "commands/call.h"
#include "commands/families.h"
#include "inference/prompt_registry.h"

namespace vantlecor::commands {

namespace {

constexpr std::string_view kInferenceCommandsTarget = "vantlecor_desktop_lib::commands::inference";

}  // namespace

void register_inference_commands(CommandRegistry& r) {
  r.add("prompt_cache_invalidate", [](Call& call) -> Answer {
    const auto key = VTRY(call.arg<std::string>("key"));
    inference::process_prompt_registry().invalidate(key);
    log::info(kInferenceCommandsTarget, "prompt cache invalidated by server signal", {log::text("prompt_key", key)});
    return Json(nullptr);
  });
}

}  // namespace vantlecor::commands

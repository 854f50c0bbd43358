// The inference commands: the local chat answers, their cancel, the local model's pre-warm and
// restart, and the prompt cache's invalidation when the cloud says a prompt changed.
#include "answers/local_answers.h"
#include "base/log.h"
#include "commands/call.h"
#include "commands/families.h"
#include "inference/prompt_registry.h"
#include "platform/shell.h"

namespace vantlecor::commands {

namespace {

using answers::kInferenceCommandsTarget;

// A conversation as a window sends it: an array of {"role", "content"} objects, both strings.
base::Result<std::vector<inference::CloudMessage>> read_messages(const Json& value) {
  if (!value.is_array()) return base::fail("invalid type: expected a sequence");
  std::vector<inference::CloudMessage> messages;
  messages.reserve(value.size());
  for (const Json& m : value) {
    if (!m.is_object()) return base::fail("invalid type: expected struct ChatMessage");
    for (const char* field : {"role", "content"}) {
      if (!m.contains(field)) return base::fail(std::string("missing field `") + field + "`");
      if (!m.at(field).is_string()) return base::fail(std::string("invalid type for `") + field + "`: expected a string");
    }
    messages.push_back({m.at("role").get<std::string>(), m.at("content").get<std::string>()});
  }
  return messages;
}

base::Result<std::vector<inference::CloudMessage>> messages_arg(Call& call) {
  return call.arg_read<std::vector<inference::CloudMessage>>("messages", read_messages);
}

}  // namespace

void register_inference_commands(CommandRegistry& r) {
  r.add("inference_ask_stream", [](Call& call) -> Answer {
    const auto messages = VTRY(messages_arg(call));
    const auto slot = VTRY(call.state<inference::LazyBackend>("state"));
    const auto shell = VTRY(call.state<platform::Shell>("app"));
    VTRY(answers::ask_stream(messages, *slot, *shell));
    return Json(nullptr);
  });
  r.add("inference_ask", [](Call& call) -> Answer {
    const auto messages = VTRY(messages_arg(call));
    const auto slot = VTRY(call.state<inference::LazyBackend>("state"));
    return Json(VTRY(answers::ask_whole(messages, *slot)));
  });
  r.add("inference_cancel", [](Call&) -> Answer {
    inference::inference_cancel_requested().request();
    return Json(nullptr);
  });
  r.add("restart_inference_sidecar", [](Call& call) -> Answer {
    const auto slot = VTRY(call.state<inference::LazyBackend>("state"));
    slot->restart_for_config();
    return Json(nullptr);
  });
  r.add("prewarm_local_inference", [](Call& call) -> Answer {
    const auto slot = VTRY(call.state<inference::LazyBackend>("state"));
    const auto clock = call.app().get<base::Clock>();
    VTRY(answers::prewarm_local_inference(*slot, clock ? *clock : base::real_clock()));
    return Json(nullptr);
  });
  r.add("prompt_cache_invalidate", [](Call& call) -> Answer {
    const auto key = VTRY(call.arg<std::string>("key"));
    inference::process_prompt_registry().invalidate(key);
    log::info(kInferenceCommandsTarget, "prompt cache invalidated by server signal", {log::text("prompt_key", key)});
    return Json(nullptr);
  });
}

}  // namespace vantlecor::commands

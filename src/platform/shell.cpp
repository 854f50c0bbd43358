#include "platform/shell.h"

#include <nlohmann/json.hpp>

namespace vantlecor::platform {

void Shell::emit_json_text(std::string_view event, const std::string& payload_json) {
  emit(event, nlohmann::json::parse(payload_json, nullptr, false));
}

}  // namespace vantlecor::platform

#include "shell/args.h"

#include <fmt/format.h>

namespace vantlecor::shell {

base::Error Args::invalid_args(std::string_view key, std::string_view reason) const {
  return base::Error(fmt::format("invalid args `{}` for command `{}`: {}", key, inv_.name, reason));
}

base::Result<const Json*> Args::lookup(std::string_view key, bool required) const {
  const Json* args = std::get_if<Json>(&inv_.args);
  if (args == nullptr) {
    return std::unexpected(invalid_args(
        key,
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", inv_.name, key)));
  }
  // Arrays and single values have no keys: every argument is missing.
  if (args->is_object()) {
    if (auto it = args->find(key); it != args->end()) return &*it;
  }
  if (!required) return nullptr;
  return std::unexpected(invalid_args(key, fmt::format("command {} missing required key {}", inv_.name, key)));
}

base::Error Args::reader_error(std::string_view key, const std::exception& e) const {
  // The JSON reader prefixes its messages with an internal id ("[json.exception.type_error.302] ");
  // the caller only needs the description.
  std::string_view what = e.what();
  if (what.starts_with("[json.exception.")) {
    if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return invalid_args(key, what);
}

}  // namespace vantlecor::shell

#include "shell/args.h"

#include <cmath>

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

std::optional<std::string> Args::integer_problem(std::string_view key, const Json& value, bool is_signed, int digits) {
  if (!value.is_number()) return std::nullopt;  // the reader's own type error
  // The bounds as doubles are exact: -2^digits (or 0) and 2^digits, one past the largest.
  const double low = is_signed ? -std::ldexp(1.0, digits) : 0.0;
  const double past = std::ldexp(1.0, digits);
  bool negative = false, too_large = false, too_small = false;
  if (value.is_number_float()) {
    const double d = value.get<double>();
    if (!std::isfinite(d) || d != std::trunc(d))
      return fmt::format("`{}` must be a whole number ({})", key, value.dump());
    negative = d < 0 && !is_signed;
    too_small = d < low;
    too_large = d >= past;
  } else if (value.is_number_unsigned()) {
    too_large = digits < 64 && value.get<std::uint64_t>() >= (std::uint64_t{1} << digits);
  } else {
    const std::int64_t i = value.get<std::int64_t>();
    negative = i < 0 && !is_signed;
    too_small = is_signed && digits < 63 && i < -(std::int64_t{1} << digits);
    too_large = digits < 63 && i >= (std::int64_t{1} << digits);
  }
  if (negative) return fmt::format("`{}` must not be negative ({})", key, value.dump());
  if (too_small || too_large) return fmt::format("`{}` is out of range ({})", key, value.dump());
  return std::nullopt;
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

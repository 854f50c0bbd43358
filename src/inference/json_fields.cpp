#include "inference/json_fields.h"

#include <fmt/format.h>

namespace vantlecor::inference {

base::Result<std::string> required_string_field(const base::Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) return base::fail(fmt::format("missing field `{}`", key));
  if (!it->is_string()) return base::fail(fmt::format("invalid type for `{}`, expected a string", key));
  return it->get<std::string>();
}

base::Result<std::optional<std::string>> optional_string_field(const base::Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return base::fail(fmt::format("invalid type for `{}`, expected a string or null", key));
  return std::optional<std::string>{it->get<std::string>()};
}

base::Result<double> required_number_field(const base::Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) return base::fail(fmt::format("missing field `{}`", key));
  if (!it->is_number()) return base::fail(fmt::format("invalid type for `{}`, expected a number", key));
  return it->get<double>();
}

}  // namespace vantlecor::inference

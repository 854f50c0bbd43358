// Members of a model's or the cloud's JSON answer read with the texts the readers share: a
// missing member, a value of the wrong type, or a string-or-null member.
#pragma once

#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"

namespace vantlecor::inference {

// "missing field `key`" / "invalid type for `key`, expected a string".
base::Result<std::string> required_string_field(const base::Json& object, const char* key);
// Absent or null: none; "invalid type for `key`, expected a string or null" otherwise.
base::Result<std::optional<std::string>> optional_string_field(const base::Json& object, const char* key);
// Any JSON number, integer or fractional.
base::Result<double> required_number_field(const base::Json& object, const char* key);

}  // namespace vantlecor::inference

// JSON values: Json keeps object keys sorted, OrderedJson keeps them in insertion order
// (for texts whose field order is fixed). Parsing and writing never throw.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace vantlecor::base {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// The error text is the parser's own message.
Result<Json> parse_json(std::string_view text);
Result<OrderedJson> parse_ordered_json(std::string_view text);

// As parse_json, but an object that names one key twice is refused ("duplicate key \"k\"")
// wherever it stands, where the plain parser would keep the last value silently. For answers
// from outside whose readers must reject what they cannot read unambiguously.
Result<Json> parse_json_strict(std::string_view text);

// One-line text; invalid UTF-8 in strings is written as U+FFFD instead of failing.
std::string compact(const Json& value);
std::string compact(const OrderedJson& value);
// Indented text (two spaces), same UTF-8 handling.
std::string pretty(const Json& value);
std::string pretty(const OrderedJson& value);

// A 32-bit float as a JSON number in its shortest form (1.15, 0.9, 0.2), as the float itself
// reads rather than its widening to a double would; null when it is not finite.
std::string json_f32(float value);
// The double that a JSON writer writes as that shortest form (a value that is not finite
// stays so, and is written as null).
double json_f32_number(float value);

// Writes one JSON object key by key, in the order given, for bodies whose key order is fixed
// and whose numbers must be written as given. Strings are escaped (invalid UTF-8 as U+FFFD).
class JsonObjectWriter {
 public:
  JsonObjectWriter& string(std::string_view key, std::string_view value);
  JsonObjectWriter& number(std::string_view key, std::uint64_t value);
  JsonObjectWriter& f32(std::string_view key, float value);
  JsonObjectWriter& boolean(std::string_view key, bool value);
  // `json` must already be JSON text (an array or object written elsewhere).
  JsonObjectWriter& raw(std::string_view key, std::string_view json);
  std::string finish();  // the object's text; the writer is spent

 private:
  void key(std::string_view key);
  std::string out_ = "{";
};

// An error that reaches its receiver as `payload` (the UI channel answers {"error": payload}
// when it is an object); `message` is its text everywhere else (logs, chains).
Error error_with_payload(std::string message, Json payload);

}  // namespace vantlecor::base

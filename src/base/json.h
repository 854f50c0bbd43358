// JSON values: Json keeps object keys sorted, OrderedJson keeps them in insertion order
// (for texts whose field order is fixed). Parsing and writing never throw.
#pragma once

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

// One-line text; invalid UTF-8 in strings is written as U+FFFD instead of failing.
std::string compact(const Json& value);
std::string compact(const OrderedJson& value);
// Indented text (two spaces), same UTF-8 handling.
std::string pretty(const Json& value);
std::string pretty(const OrderedJson& value);

// An error that reaches its receiver as `payload` (the UI channel answers {"error": payload}
// when it is an object); `message` is its text everywhere else (logs, chains).
Error error_with_payload(std::string message, Json payload);

}  // namespace vantlecor::base

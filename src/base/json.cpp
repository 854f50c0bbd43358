#include "base/json.h"

#include "base/error_kinds.h"

namespace vantlecor::base {

namespace {

template <class J>
Result<J> parse(std::string_view text) {
  try {
    return J::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what(), kInvalidJson);
  }
}

template <class J>
std::string dump(const J& value, int indent) {
  return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

Result<Json> parse_json(std::string_view text) { return parse<Json>(text); }
Result<OrderedJson> parse_ordered_json(std::string_view text) { return parse<OrderedJson>(text); }

std::string compact(const Json& value) { return dump(value, -1); }
std::string compact(const OrderedJson& value) { return dump(value, -1); }
std::string pretty(const Json& value) { return dump(value, 2); }
std::string pretty(const OrderedJson& value) { return dump(value, 2); }

Error error_with_payload(std::string message, Json payload) {
  Error e(std::move(message));
  e.payload = std::make_shared<const Json>(std::move(payload));
  return e;
}

}  // namespace vantlecor::base

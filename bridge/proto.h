// The bridge's JSON-RPC toolkit: which messages expect a reply, their method, the reply
// envelope, and the answers the bridge gives by itself when the vault endpoint can't.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace vantlecor::bridge {

using Json = base::Json;  // objects keep their members in ascending byte order of keys

inline constexpr std::string_view kBridgeVersion = "0.1.0";
inline constexpr std::string_view kDefaultProtocolVersion = "2025-06-18";

// True when the message is an object whose "id" is present and not null.
bool has_request_id(const Json& message);

// The message's "method" when it is text, else the empty text.
std::string_view request_method(const Json& message);

// {"id": id, "jsonrpc": "2.0", "result": result}
Json jsonrpc_envelope(Json id, Json result);

// The bridge's own reply to a request, built around a sentence for the user; none for a
// notification. `cached_tools` is the remembered tools/list result, if any.
std::optional<Json> local_answer(const Json& message, std::string_view sentence, const Json* cached_tools);

// Exactly one JSON value with only JSON white space around it; arrays and objects may
// nest at most 127 deep. The error reads "<what went wrong> at line <l> column <c>".
base::Result<Json> parse_json(std::string_view text);

}  // namespace vantlecor::bridge

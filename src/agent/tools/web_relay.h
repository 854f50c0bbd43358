// What the two web tools share: one POST to the cloud's web relay with the session token, the
// relay's status read as the tools report it, and its reply read (at most 8 MiB) and decoded.
// The desktop never fetches a page itself; the relay does.
#pragma once

#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "agent/tool.h"
#include "base/record_io.h"
#include "inference/cloud.h"

namespace vantlecor::agent::tools {

inline constexpr std::string_view kWebSessionExpired = "Your session expired \u2014 please sign in again.";
inline constexpr std::string_view kWebRelayNotConfigured = "Cloud relay not configured.";
// The largest reply read; only a few thousand characters of it ever reach the model.
inline constexpr std::size_t kWebRelayMaxReplyBytes = 8 * 1024 * 1024;
inline constexpr std::string_view kWebRelayReplyTooLarge = "reply larger than 8 MiB";

// A status a tool answers in its own words, before the shared 401 and 2xx tests.
struct WebRelayRefusal {
  int status = 0;
  ToolError::Kind kind = ToolError::Kind::ExecutionFailed;
  std::string_view message;
};

struct WebRelayRoute {
  std::string_view tool;        // "web_fetch": the prefix of the request, upstream and parse failures
  std::string_view path;        // "/api/web/fetch"
  std::string_view signed_out;  // the Unavailable text without a session token
  std::span<const WebRelayRefusal> refusals;
};

// The relay's reply body for `body` (JSON text). In order: no session token, an empty base
// address (Unavailable, nothing sent); the client ("http client setup: …"); the send up to the
// reply head ("<tool> request failed: …"); the tool's own statuses, 401, any other status
// outside 2xx ("<tool> upstream returned HTTP 502 Bad Gateway"); the body read within the
// same time limit ("<tool> parse: …", also when it passes 8 MiB). The token goes only to the
// address `options` resolves the context's base address to (the program's allowlist by
// default). Blocks on the calling thread; never retried.
ToolOutcome<std::string> web_relay_post(const ToolContext& context, const WebRelayRoute& route,
                                        const inference::CloudCallOptions& options, std::string body);

// Reads the relay's reply text into `record` by `fields`, members it does not know passed
// over; a failure is ExecutionFailed "<tool> parse: <the reader's message>".
ToolOutcome<void> decode_web_reply(std::string_view tool, std::string_view text,
                                   const base::record::RecordFields& fields, void* record);

}  // namespace vantlecor::agent::tools

// Relays one client message to the vault endpoint and queues the reply, or answers it
// locally with a sentence for the user when the endpoint can't serve it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "io.h"
#include "proto.h"
#include "token.h"
#include "tools_cache.h"

namespace vantlecor::net {
class HttpClient;
}

namespace vantlecor::bridge {

inline constexpr std::string_view kNoTokenSentence =
    "This connection isn't set up correctly. Reconnect it from Settings \u2192 Connections in Vantlecor.";
inline constexpr std::string_view kRefusedSentence =
    "Vantlecor wouldn't accept this connection. The tool may have been disconnected, or a different account "
    "is signed in \u2014 reconnect it from Settings \u2192 Connections in Vantlecor.";
inline constexpr std::string_view kRateLimitedSentence =
    "Vantlecor is limiting this connection to 60 requests a minute. Try again shortly.";
inline constexpr std::string_view kNotSignedInSentence =
    "Vantlecor is running but no one is signed in. Sign in to Vantlecor, then try again.";
inline constexpr std::string_view kNotRunningSentence =
    "Vantlecor isn't running, or Vault MCP is switched off. Open Vantlecor, then Settings \u2192 Connections.";

// What every forwarding shares for the whole run.
struct ForwardShared {
  std::shared_ptr<net::HttpClient> client;
  std::string endpoint;
  Token token;
  std::shared_ptr<ToolsCache> cache;
  std::function<void(const std::string&)> note;  // one line on standard error
};

// Starts the exchange for one message and returns without waiting for it. The sender is
// kept until the message is fully handled, so the reply channel outlives every exchange.
void bridge_forward(const ForwardShared& shared, ReplySender sender, Json message);

}  // namespace vantlecor::bridge

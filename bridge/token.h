// Finds the connection's bearer token: from the credential store for "--client <id>",
// else from VANTLECOR_MCP_TOKEN. Never fails; says on standard error why there is none.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "options.h"

namespace vantlecor::platform {
class CredentialStore;
}

namespace vantlecor::bridge {

using Token = std::shared_ptr<const std::string>;  // null: no token

struct TokenSources {
  // Opens the credential store; asked only when "--client" is given.
  std::function<std::shared_ptr<platform::CredentialStore>()> open_store;
  std::function<std::optional<std::string>(const char*)> getenv;
  std::function<void(const std::string&)> note;  // one diagnostic line, without its line end
};

Token resolve_token(const BridgeOptions& options, const TokenSources& sources);

}  // namespace vantlecor::bridge

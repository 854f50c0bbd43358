// At start, a stored unexpired session mounts its user's vault without any action; anything
// else leaves the program signed out until the user signs in.
#pragma once

#include <functional>

namespace vantlecor::auth {
class Auth;
class VaultActivator;
}  // namespace vantlecor::auth

namespace vantlecor::lib {

// Runs once, after everything else is set up. `start_mcp_server` runs only when a vault was
// mounted here.
void boot_sign_in(auth::Auth& auth, auth::VaultActivator& vault, const std::function<void()>& start_mcp_server);

}  // namespace vantlecor::lib

#include "lib/boot_sign_in.h"

#include "auth/auth.h"
#include "base/log.h"
#include "lib/log_target.h"
#include "vault/token_subject.h"

namespace vantlecor::lib {

void boot_sign_in(auth::Auth& auth, auth::VaultActivator& vault, const std::function<void()>& start_mcp_server) {
  auto stored = auth.tokens().stored_jwt_or_error();
  if (!stored) {
    // The store's own failure (locked, unreachable), never a secret.
    log::warn(kTarget, "no valid JWT at boot — running signed-out", {log::text("error", stored.error().chain())});
    return;
  }
  auto& token = *stored;
  if (!token) {
    log::info(kTarget, "no valid JWT at boot — running signed-out");
    return;
  }
  auto user_id = vault::jwt_subject_claim(*token);
  if (!user_id) {
    log::warn(kTarget, "stored JWT has no parseable sub claim — running signed-out");
    return;
  }
  if (auto activated = vault.activate(*user_id); !activated) {
    log::error(kTarget, "failed to activate vault at boot", {log::text("error", activated.error().chain())});
    return;
  }
  if (start_mcp_server) start_mcp_server();
}

}  // namespace vantlecor::lib

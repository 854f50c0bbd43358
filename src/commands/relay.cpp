// Commands of the phone relay's identity: the record the notification hub connection sends
// with "IdentifyAsDesktop", and whether the cloud service answers at all.
#include "auth/auth.h"
#include "commands/call.h"
#include "commands/families.h"
#include "contacts/device_id.h"
#include "platform/credential_store.h"
#include "relay/identity.h"
#include "vault/registry.h"
#include "vault/settings_handle.h"

namespace vantlecor::commands {

namespace {

// The mounted vault's `cloud_inference.enabled`; true when no vault is mounted.
bool relay_cloud_ai_flag(const base::StateStore& app) {
  auto registry = app.get<vault::VaultRegistry>();
  if (!registry) return true;
  auto vault = vault::vault_active_snapshot(*registry);
  if (!vault || !vault->config) return true;
  return vault->config->read([](const config::Config& c) { return c.cloud_inference.enabled; });
}

Answer daemon_identity_command(Call& call) {
  auto store = VTRY(call.state<platform::CredentialStore>("credentialStore"));
  auto identity =
      VTRY(relay::daemon_identity(contacts::device_id_get_or_mint(*store), relay_cloud_ai_flag(call.app())));
  return identity.to_json();
}

// Whether the run's built-in service address answers at all: any HTTP status counts. The
// configured address is not used, no vault needs to be mounted, and it never fails (without
// the sign-in component nothing can be asked: not reachable).
Answer cloud_probe_command(Call& call) {
  auto a = call.app().get<auth::Auth>();
  return Json(a != nullptr && a->refresher().server_reachable(a->options().default_base_url));
}

}  // namespace

void register_relay_commands(CommandRegistry& r) {
  r.add("daemon_identity", daemon_identity_command);
  r.add("cloud_probe", cloud_probe_command);
}

}  // namespace vantlecor::commands

#include "auth/auth.h"

namespace vantlecor::auth {

Auth::Auth(std::shared_ptr<platform::CredentialStore> store, base::Clock& clock, std::shared_ptr<VaultActivator> vault,
           std::shared_ptr<AuthShell> shell, TaskRunner tasks, AuthOptions options)
    : options_(with_defaults(std::move(options))),
      shell_(std::move(shell)),
      tokens_(std::move(store), clock),
      vault_(std::move(vault), std::move(tasks), clock, options_.activation_timeout),
      refresher_(tokens_, vault_, options_),
      status_(tokens_, refresher_, vault_, options_),
      password_(tokens_, vault_, options_),
      browser_(tokens_, vault_, shell_, clock, options_) {}

}  // namespace vantlecor::auth

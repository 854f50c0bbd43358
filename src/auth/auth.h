// The cloud session of the one signed-in account, put together from its components: the credential
// entries with the in-memory token (`SessionTokens`), vault mounting (`SessionVault`), refresh
// (`Refresher`), the sign-in status (`SessionStatus`), password sign-in (`PasswordSignIn`) and
// browser sign-in (`BrowserSignIn`). One `Auth` object owns them for the program's lifetime;
// callers reach the component they need.
#pragma once

#include <memory>

#include "auth/browser_sign_in.h"
#include "auth/ports.h"
#include "auth/refresher.h"
#include "auth/session_vault.h"
#include "auth/sign_in.h"
#include "auth/status.h"
#include "auth/token_store.h"
#include "auth/types.h"
#include "base/clock.h"
#include "platform/credential_store.h"

namespace vantlecor::auth {

// Holds only its components and the options they were built from, all set in the constructor and
// never replaced; each component guards its own state. The components refer to each other, so they end
// together, the browser sign-in (and its listener thread) first.
class Auth {
 public:
  Auth(std::shared_ptr<platform::CredentialStore> store, base::Clock& clock, std::shared_ptr<VaultActivator> vault,
       std::shared_ptr<AuthShell> shell, TaskRunner tasks, AuthOptions options = {});
  Auth(const Auth&) = delete;
  Auth& operator=(const Auth&) = delete;

  SessionTokens& tokens() { return tokens_; }
  SessionVault& session_vault() { return vault_; }
  Refresher& refresher() { return refresher_; }
  SessionStatus& status() { return status_; }
  PasswordSignIn& password() { return password_; }
  BrowserSignIn& browser() { return browser_; }
  AuthShell& shell() { return *shell_; }
  const AuthOptions& options() const { return options_; }

 private:
  const AuthOptions options_;
  const std::shared_ptr<AuthShell> shell_;
  SessionTokens tokens_;
  SessionVault vault_;
  Refresher refresher_;
  SessionStatus status_;
  PasswordSignIn password_;
  BrowserSignIn browser_;
};

}  // namespace vantlecor::auth

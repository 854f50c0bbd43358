// Set-up: runs once on the shell's loop when the main window exists and turns the bare shell
// into the running program. It registers the shared handles commands and tasks look up
// (rate limiter, vault registry, credential store, sign-in, ...), the deep-link listener and
// the hidden auxiliary windows, and starts the sign-in at boot last, so that everything a
// mounted vault relies on exists before one can be mounted.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "auth/auth.h"
#include "base/clock.h"
#include "base/result.h"
#include "base/state_store.h"
#include "platform/credential_store.h"
#include "platform/shell.h"

namespace vantlecor::platform {
class Autostart;
class FolderOpener;
}  // namespace vantlecor::platform

namespace vantlecor::lib {

// The shell event that carries links of the program's scheme (an array of texts).
inline constexpr std::string_view kDeepLinkEvent = "deep-link://new-url";

struct SetupOptions {
  std::shared_ptr<platform::CredentialStore> credential_store;
  std::shared_ptr<platform::Autostart> autostart;  // none: the entry is not kept in line
  std::shared_ptr<platform::FolderOpener> folder_opener;
  // Mounts vaults; none: the program's own vault lifecycle over the state store.
  std::shared_ptr<auth::VaultActivator> vault;
  base::Clock* clock = nullptr;
  // Runs detached work (the boot task, vault activation after a browser sign-in).
  auth::TaskRunner spawn;
  auth::AuthOptions auth;
  // Labels of extra hidden windows made after the seven (test pages; see app_shell.cpp).
  std::vector<std::string> extra_windows;
};

// The options of the real program: the credential store of the data folder, the session's
// autostart folder, the real clock, the blocking pool and the cloud's built-in address.
SetupOptions default_setup_options();

// Only a step whose failure makes the program unusable fails set-up; today none does, and
// every other failure is logged and passed over.
base::Status app_setup(platform::Shell& shell, base::StateStore& state, SetupOptions options);

// The text the program stops with when set-up fails (exit status 101).
std::string setup_failure_text(const base::Error& error);

}  // namespace vantlecor::lib

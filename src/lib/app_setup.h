// Set-up: runs once on the shell's loop when the main window exists and turns the bare shell
// into the running program. It is one ordered table of steps, each filled by the subsystem
// that owns it (an entry whose subsystem is not built yet stays in its place, empty): the
// program's own handles first, then the uninstall beacon, the shared handles, the listeners,
// the windows and the background loops, and the sign-in at boot last, so that everything a
// mounted vault relies on exists before one can be mounted. What each step registered,
// spawned and started is kept in a SetupRecord.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "auth/auth.h"
#include "base/clock.h"
#include "base/result.h"
#include "base/state_store.h"
#include "base/task.h"
#include "embedding/lazy.h"
#include "platform/credential_store.h"
#include "platform/shell.h"

namespace vantlecor::platform {
class Autostart;
class FolderOpener;
class PowerSource;
}  // namespace vantlecor::platform
namespace vantlecor::base {
class TaskSet;
}
namespace vantlecor::tier_limit {
class TierLimits;
}
namespace vantlecor::contacts {
class DeviceIdCache;
}
namespace vantlecor::vault {
class VaultRegistry;
}

namespace vantlecor::lib {

struct AppHandleSlots;
class McpServerHandle;
class SetupRecord;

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
  // The data root the uninstall beacon goes into.
  std::function<base::Result<std::filesystem::path>()> data_root;
  // Where the device id is cached; none: the process's cache.
  contacts::DeviceIdCache* device_ids = nullptr;
  // The application-handle slots; none: the process's slots.
  AppHandleSlots* handle_slots = nullptr;
  // The cloud-quota record the run's handle is given to; none: the process's.
  tier_limit::TierLimits* tier_limits = nullptr;
  // Registered with the shared handles when given (the MCP server's slot).
  std::shared_ptr<McpServerHandle> mcp_server;
  // The in-process embedding model, registered and pre-warmed on a thread of its own; none:
  // the program's lazily loaded model over the models folder's "embed" files.
  std::shared_ptr<embedding::TextEmbedder> embedding_model;
  // The models folder (the voice-activity model lies in its "whisper" folder); none: the
  // application data folder's.
  std::function<std::filesystem::path()> models_dir;
  // Where the power status is read from; none: the system's (sysfs).
  std::shared_ptr<platform::PowerSource> power_source;
};

// What the steps share while set-up runs; touched only on the shell's loop.
struct SetupContext {
  platform::Shell& shell;
  base::StateStore& state;
  SetupOptions& options;
  SetupRecord& record;
  base::TaskSet& tasks;
  std::shared_ptr<vault::VaultRegistry> registry;
  std::shared_ptr<auth::VaultActivator> vault;
  std::shared_ptr<auth::Auth> auth;
  // Raised once the start-up sign-in is over (signed in or not); filled by the steps before it.
  std::vector<std::shared_ptr<base::Wakeup>> boot_gates;

  // A new gate that the start-up sign-in raises when it ends.
  std::shared_ptr<base::Wakeup> boot_gate() { return boot_gates.emplace_back(std::make_shared<base::Wakeup>()); }

  // Registers `value` in the state store and records it under `name`.
  template <class T>
  void manage(std::string_view name, std::shared_ptr<T> value) {
    if (state.manage<T>(std::move(value))) note_registered(name);
  }
  void note_registered(std::string_view name);
  // A task that ends by itself, on the options' task runner.
  void spawn(std::string_view name, std::move_only_function<void()> task);
  // A loop or thread owned by the run's task set.
  void start(base::OwnedTask task);
};

struct SetupStep {
  int number = 0;                                // 0: the program's own handles, before the first numbered step
  std::string_view name;                         // what the step does
  std::string_view owner;                        // the subsystem that fills it
  bool may_fail = false;                         // only such a step can fail set-up
  base::Status (*run)(SetupContext&) = nullptr;  // none while its subsystem is not built
};

// The ordered steps of set-up.
std::span<const SetupStep> setup_table();

// Runs `steps` in order, recording each. The error of a step that may fail ends set-up at
// once; any other step's failure is logged and set-up goes on.
base::Status run_setup_steps(std::span<const SetupStep> steps, SetupContext& context);

// The options of the real program: the credential store of the data folder, the session's
// autostart folder, the real clock, the blocking pool and the cloud's built-in address.
SetupOptions default_setup_options();

// Runs setup_table(). Registers the run's task set (base::TaskSet) and the SetupRecord in
// `state` before the first step.
base::Status app_setup(platform::Shell& shell, base::StateStore& state, SetupOptions options);

// The text the program stops with when set-up fails (exit status 101).
std::string setup_failure_text(const base::Error& error);

}  // namespace vantlecor::lib

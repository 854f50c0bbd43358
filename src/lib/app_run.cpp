#include "lib/app_run.h"

#include <pthread.h>
#include <sys/stat.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "base/fs.h"
#include "base/log.h"
#include "base/version.h"
#include "config/cloud_address.h"
#include "config/model_paths.h"
#include "lib/app_shell.h"
#include "lib/log_target.h"
#include "lib/logging.h"
#include "platform/paths.h"
#include "platform/restart.h"
#include "storage/vector_extension.h"

namespace vantlecor::lib {
namespace {}

// Logs the start, then runs the window shell until an exit is asked for (SIGINT and SIGTERM
// ask for exit 0).
int app_run(std::span<const std::string> args) {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Blocked before any thread starts, so every thread inherits the mask and sigwait gets them.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  install_stop_signal_handlers();

  // Everything the program writes is the user's alone: new files 0600, new folders 0700.
  ::umask(077);
  logging_init();
  // Pages may start audio and video without a user gesture; replaces any value set before.
  ::setenv("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "--autoplay-policy=no-user-gesture-required", 1);
  log::info(kTarget, "vantlecor_desktop started", {log::text("version", std::string(base::app_version()))});
  // The tests and the demo point one run at a stand-in cloud; the allowlist still applies.
  if (const char* cloud = std::getenv(config::kApiBaseUrlOverrideEnv.data()); cloud != nullptr && *cloud != '\0') {
    config::set_api_base_url_override(cloud);
  }
  // Installs from before that rule are brought to it.
  if (auto root = platform::app_data_dir()) {
    if (auto tightened = base::make_tree_private(*root); !tightened) {
      log::warn(kTarget, "data folder permissions not tightened", {log::text("error", tightened.error().chain())});
    }
  }
  // Every database connection opened from here on, in any thread, has vector search. A
  // failure is logged inside and never stops the start (vector search then stays off).
  (void)storage::register_vector_extension(config::models_embed_paths().sqlite_vec_path);

  platform::remember_process_arguments(args);
  int code = run_shell_application(args);
  log::info(kTarget, "vantlecor_desktop stopping", {log::display("code", code)});
  logging_flush_at_exit();
  // An installed update restarts only now, after the exit hook, the log flush and the
  // single-instance socket's release; the new image then runs on its own.
  auto restarted = platform::run_pending_restart();
  if (!restarted) {
    std::fprintf(stderr, "update restart failed: %s\n", restarted.error().chain().c_str());
    return 1;
  }
  if (*restarted) return 0;
  return code;
}

}  // namespace vantlecor::lib

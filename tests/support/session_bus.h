// A D-Bus session bus of the test's own (dbus-daemon), so the names a test owns (a panel's tray
// watcher) never meet another test's. Its runtime folder is its own too: an accessibility bus it
// starts keeps its socket there, and removes it there when it ends, never where the bus the other
// tests share keeps its own. Tests skip when dbus-daemon is not installed.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace vantlecor::test {

inline constexpr const char* kDbusDaemonProgram = "/usr/bin/dbus-daemon";

inline bool dbus_daemon_installed() { return std::filesystem::exists(kDbusDaemonProgram); }

class PrivateSessionBus {
 public:
  // Starts the daemon and waits (bounded) for its address; address() is empty when it did not
  // come up.
  PrivateSessionBus();

  const std::string& address() const { return address_; }
  std::string error() const { return process_->err(); }

 private:
  TempDir runtime_;  // outlives the daemon and what it started
  std::unique_ptr<Subprocess> process_;
  std::string address_;
};

}  // namespace vantlecor::test

// What the cloud account needs of the rest of the program: vault mounting, the windows and a
// way to run detached work. The program's set-up supplies them; tests supply fakes.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"

namespace vantlecor::auth {

// Mounts the vault of a user (switching away from another) and unmounts it. Called from any
// thread; implementations guard their own state.
class VaultActivator {
 public:
  virtual ~VaultActivator() = default;
  // May take long; an error carries its text for the log.
  virtual base::Status activate(const std::string& user_id) = 0;
  virtual void deactivate() = 0;
};

// What sign-in needs of the windows: bring one forward and tell every window something.
// Called from any thread (the callback listener's among them).
class AuthShell {
 public:
  virtual ~AuthShell() = default;
  virtual bool has_window(std::string_view label) = 0;
  // Show, un-minimise and focus the window; failures are ignored.
  virtual void surface_window(std::string_view label) = 0;
  // Emits an event with its payload to every window; the shell writes it out.
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
};

// Runs a detached piece of work (vault activation after a browser sign-in).
using TaskRunner = std::function<void(std::move_only_function<void()>)>;

}  // namespace vantlecor::auth

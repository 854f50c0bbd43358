// One running instance per user. The first launch listens on a per-user Unix socket; a later
// launch finds it, hands over its arguments and working folder, and ends.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace vantlecor::platform {

struct SecondLaunch {
  std::vector<std::string> args;  // the program's own path first
  std::string cwd;
};

class InstanceLock {
 public:
  using Handler = std::function<void(SecondLaunch)>;
  virtual ~InstanceLock() = default;

  // Becomes the running instance (the handler then receives every later launch, on the
  // lock's own thread), or, when one already runs, hands `mine` to it and returns null. Only a
  // socket nobody listens on is taken over; when the running instance cannot take `mine` (too
  // large, or no answer in time) a warning is logged and null is returned all the same.
  static base::Result<std::unique_ptr<InstanceLock>> acquire(const std::filesystem::path& socket_path,
                                                             const SecondLaunch& mine, Handler handler);
};

// "$XDG_RUNTIME_DIR/<identifier>/instance.sock". Without that variable, a private folder
// under /tmp with an unguessable name ("/tmp/<identifier>-XXXXXX"), whose path is kept in the
// data root's file ".runtime-folder" for later launches.
inline constexpr std::string_view kRuntimeFolderRecord = ".runtime-folder";
base::Result<std::filesystem::path> default_instance_socket(std::string_view identifier);

}  // namespace vantlecor::platform

#include "platform/linux/xdg_folder_opener.h"

#include <memory>

#include "base/thread_pool.h"
#include "platform/child_process.h"

namespace vantlecor::platform::linux_backend {

base::Status XdgFolderOpener::open_folder(const std::filesystem::path& dir) { return xdg_open(dir.string()); }

base::Status xdg_open(const std::string& target) { return open_with("xdg-open", target); }

base::Status open_with(const std::string& program, const std::string& target) {
  // The target is one argument of its own: no shell sees it.
  auto child = ChildProcess::spawn(SpawnRequest{program, {target}, true});
  if (!child) return base::fail(child.error());
  // The handler may keep running; the child is reaped in the background, not killed.
  std::shared_ptr<ChildProcess> running(std::move(*child));
  base::blocking_pool().post([running] {
    (void)running->read_all();
    (void)running->wait();
  });
  return {};
}

}  // namespace vantlecor::platform::linux_backend

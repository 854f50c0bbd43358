// The opener on a Linux desktop: "xdg-open" with the address or folder as its one argument.
#include <memory>

#include <fmt/format.h>

#include "base/log.h"
#include "base/thread_pool.h"
#include "platform/child_process.h"
#include "platform/opener.h"

namespace vantlecor::platform {

namespace {

constexpr std::string_view kTarget = "vantlecor_desktop_lib::platform::opener";

class XdgOpener final : public Opener {
 public:
  base::Status open_url(std::string_view url) override { return run(std::string(url)); }

  base::Status reveal_item_in_dir(const std::filesystem::path& path) override {
    std::error_code ec;
    auto item = std::filesystem::canonical(path, ec);
    if (ec) return base::fail(fmt::format("path does not exist: {}", path.string()));
    auto folder = std::filesystem::is_directory(item, ec) ? item : item.parent_path();
    return run(folder.string());
  }

 private:
  // "--" is not passed: xdg-open takes exactly one argument, and ours is an absolute path or
  // an address whose scheme was checked, so it can never read as an option.
  static base::Status run(std::string target) {
    auto child = VTRY(ChildProcess::spawn({.program = "xdg-open", .args = {target}, .search_path = true}));
    std::shared_ptr<ChildProcess> owned(std::move(child));
    // Reaped on a worker; dropping the handle earlier would kill it.
    base::blocking_pool().post([owned] {
      auto code = owned->wait();
      if (!code || *code != 0) {
        log::warn(kTarget, "xdg-open failed",
                  {log::text("error", code ? fmt::format("exit status {}", *code) : code.error().chain())});
      }
    });
    return {};
  }
};

}  // namespace

std::shared_ptr<Opener> make_xdg_opener() { return std::make_shared<XdgOpener>(); }

}  // namespace vantlecor::platform

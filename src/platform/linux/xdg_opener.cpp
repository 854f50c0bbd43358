// The opener on a Linux desktop: "xdg-open" with the address or folder as its one argument.
#include <memory>

#include <fmt/format.h>

#include "platform/linux/xdg_folder_opener.h"
#include "platform/opener.h"

namespace vantlecor::platform {

namespace {

// The address's scheme was checked and a revealed path is absolute, so the one argument can
// never read as an option of xdg-open.
class XdgOpener final : public Opener {
 public:
  base::Status open_url(std::string_view url) override { return linux_backend::xdg_open(std::string(url)); }

  base::Status reveal_item_in_dir(const std::filesystem::path& path) override {
    std::error_code ec;
    auto item = std::filesystem::canonical(path, ec);
    if (ec) return base::fail(fmt::format("path does not exist: {}", path.string()));
    return linux_backend::xdg_open((std::filesystem::is_directory(item, ec) ? item : item.parent_path()).string());
  }
};

}  // namespace

std::shared_ptr<Opener> make_xdg_opener() { return std::make_shared<XdgOpener>(); }

}  // namespace vantlecor::platform

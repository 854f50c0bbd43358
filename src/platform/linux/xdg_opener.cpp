// The opener on a Linux desktop: "xdg-open" (or the program named in its place) with the
// address or folder as its one argument.
#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "platform/linux/xdg_folder_opener.h"
#include "platform/opener.h"

namespace vantlecor::platform {

namespace {

// The address's scheme was checked and a revealed path is absolute, so the one argument can
// never read as an option of xdg-open. `program_` is set once.
class XdgOpener final : public Opener {
 public:
  XdgOpener(std::string program, bool needs_display) : program_(std::move(program)), needs_display_(needs_display) {}

  // An address is opened in a browser, which the user must see: a failure says why.
  base::Status open_url(std::string_view url) override {
    return linux_backend::open_checked(program_, std::string(url), needs_display_);
  }

  base::Status reveal_item_in_dir(const std::filesystem::path& path) override {
    std::error_code ec;
    auto item = std::filesystem::canonical(path, ec);
    if (ec) return base::fail(fmt::format("path does not exist: {}", path.string()));
    return linux_backend::open_with(program_,
                                    (std::filesystem::is_directory(item, ec) ? item : item.parent_path()).string());
  }

 private:
  const std::string program_;
  const bool needs_display_;
};

}  // namespace

std::shared_ptr<Opener> make_xdg_opener() { return std::make_shared<XdgOpener>("xdg-open", true); }

std::shared_ptr<Opener> make_program_opener(std::string program) {
  return std::make_shared<XdgOpener>(std::move(program), false);
}

}  // namespace vantlecor::platform

// Opens folders with xdg-open, the freedesktop way of reaching the default file manager.
#pragma once

#include <string>

#include "platform/folder_opener.h"

namespace vantlecor::platform::linux_backend {

// Starts "xdg-open" with `target` (a folder, file or address) as its one argument and reaps
// it in the background.
base::Status xdg_open(const std::string& target);

// The same with `program` (a path, or a name found in PATH) in place of xdg-open.
base::Status open_with(const std::string& program, const std::string& target);

class XdgFolderOpener final : public FolderOpener {
 public:
  base::Status open_folder(const std::filesystem::path& dir) override;
};

}  // namespace vantlecor::platform::linux_backend

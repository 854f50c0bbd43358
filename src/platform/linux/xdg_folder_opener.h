// Opens folders with xdg-open, the freedesktop way of reaching the default file manager.
#pragma once

#include "platform/folder_opener.h"

namespace vantlecor::platform::linux_backend {

class XdgFolderOpener final : public FolderOpener {
 public:
  base::Status open_folder(const std::filesystem::path& dir) override;
};

}  // namespace vantlecor::platform::linux_backend

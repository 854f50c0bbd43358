// Shows a folder to the user in the desktop's file manager.
#pragma once

#include <filesystem>

#include "base/result.h"

namespace vantlecor::platform {

class FolderOpener {
 public:
  virtual ~FolderOpener() = default;
  // Asks the desktop to open `dir` with its default program for folders; the error is the
  // desktop's own text.
  virtual base::Status open_folder(const std::filesystem::path& dir) = 0;
};

}  // namespace vantlecor::platform

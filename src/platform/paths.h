// Per-user folders the program keeps its files in, from the desktop's conventions.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace vantlecor::platform {

// The user's data folder: $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
base::Result<std::filesystem::path> user_data_dir();

// The user's documents folder: what `xdg-user-dir DOCUMENTS` answers, else ~/Documents.
base::Result<std::filesystem::path> documents_dir();

inline constexpr std::string_view kAppFolderName = "VantlecorDesktop";

// The application data root (the user's data folder joined with "VantlecorDesktop").
// Nothing is created on disk.
base::Result<std::filesystem::path> app_data_dir();

}  // namespace vantlecor::platform

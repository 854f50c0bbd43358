// Moving one file by rename, replacing an existing destination, and making sure the source
// is gone afterwards even on file systems that report success but leave it behind.
#pragma once

#include <filesystem>
#include <functional>
#include <system_error>

#include "base/result.h"

namespace vantlecor::vault::migration {

// The two file operations the move uses, replaceable so tests can reproduce a rename that
// leaves its source behind.
struct MoveFileOps {
  std::function<void(const std::filesystem::path&, const std::filesystem::path&, std::error_code&)> rename;
  std::function<void(const std::filesystem::path&, std::error_code&)> remove;
};
MoveFileOps default_move_file_ops();

// Error "failed to move {src} to {dst}" (cause: the system error) when the rename fails.
// A source that is the same file as the destination (same device and inode) is never
// deleted, so a move onto itself cannot lose the only copy.
base::Status move_file_robust(const std::filesystem::path& src, const std::filesystem::path& dst);
base::Status move_file_robust(const std::filesystem::path& src, const std::filesystem::path& dst,
                              const MoveFileOps& ops);

}  // namespace vantlecor::vault::migration

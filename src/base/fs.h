// Whole-file reads and crash-safe writes. A write goes to a temporary file in the same
// folder, is flushed to disk and renamed over the target, so readers see the old or the
// new content, never a mix. Writers of one path within this process take turns.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error_kinds.h"
#include "base/result.h"

namespace vantlecor::base {

// Error kinds from file operations (kNotFound, kPermissionDenied, kIo) are in base/error_kinds.h.

// Replaces the file at `path` with `bytes`. The file gets `perms` when given; otherwise an
// existing file keeps its permissions and a new one gets 0644 (less the umask). On failure
// the old file is untouched and no temporary file is left. Error text is the system's
// description of the failure ("No space left on device").
Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                         std::optional<std::filesystem::perms> perms = std::nullopt);

// The whole content of the file at `path`. Error text is the system's description
// ("No such file or directory"), kind kNotFound when it does not exist.
Result<std::string> read_file(const std::filesystem::path& path);

// The whole content of the regular file at `relative` below the folder `root`, opened once
// without following any symbolic link below `root` and read from that one descriptor, so a
// link swapped in meanwhile never redirects the read. `relative` must be a plain relative
// path ("a/b.mp4"; no "..", "." or empty component). A link anywhere on the way fails with
// kind kPermissionDenied, as does a path that is not a regular file; a missing one kNotFound.
Result<std::string> read_file_beneath(const std::filesystem::path& root, const std::filesystem::path& relative);

// Takes group and other permissions away from `root` and everything below it (links are
// neither followed nor changed): folders end 0700, plain files 0600. A missing root is fine.
// The error names the first path that could not be changed.
Status make_tree_private(const std::filesystem::path& root);

// A name beside `path` that nothing uses yet, for keeping a damaged file where the user can
// find it: "<name>.<label>-<UTC time as 20260131T120000Z>", then with "-2", "-3", ... added.
Result<std::filesystem::path> free_aside_name(const std::filesystem::path& path, std::string_view label);

// Renames `path` to free_aside_name(path, label) and returns that name.
Result<std::filesystem::path> keep_aside(const std::filesystem::path& path, std::string_view label);

// The bytes free to this (unprivileged) user on the volume holding `path`: statvfs's
// f_bavail x f_frsize, so reserved blocks are not counted. Error text is the system's.
Result<std::uint64_t> free_bytes_for_user(const std::filesystem::path& path);

// Error for a failed system call from its errno value.
Error os_error(int errno_value);

}  // namespace vantlecor::base

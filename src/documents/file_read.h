// Bounded whole-file reads for the document readers: a file is never read past the size limit,
// even when it grew after its size was checked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vantlecor::documents {

// Files above this size are passed over (20 MiB; a file of exactly this size is read).
inline constexpr std::uint64_t kMaxDocumentBytes = 20ull * 1024 * 1024;

// The error kind of a read that met more than its limit.
inline constexpr std::string_view kFileTooLarge = "file_too_large";

// The whole file, reading at most `limit` + 1 bytes: a file with more fails with kind
// kFileTooLarge. Other errors carry the system's description (base::read_file's kinds).
base::Result<std::string> read_file_within(const std::filesystem::path& path, std::uint64_t limit);

}  // namespace vantlecor::documents

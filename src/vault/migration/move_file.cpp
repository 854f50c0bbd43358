#include "vault/migration/move_file.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "base/log.h"

namespace vantlecor::vault::migration {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "vantlecor_desktop_lib::vault::migration";

bool same_file(const fs::path& a, const fs::path& b) {
  struct stat sa {
  }, sb{};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

MoveFileOps default_move_file_ops() {
  return MoveFileOps{
      [](const fs::path& s, const fs::path& d, std::error_code& ec) { fs::rename(s, d, ec); },
      [](const fs::path& p, std::error_code& ec) { fs::remove(p, ec); },
  };
}

base::Status move_file_robust(const fs::path& src, const fs::path& dst) {
  return move_file_robust(src, dst, default_move_file_ops());
}

base::Status move_file_robust(const fs::path& src, const fs::path& dst, const MoveFileOps& ops) {
  std::error_code ec;
  ops.rename(src, dst, ec);
  if (ec) {
    return base::fail(base::Error::wrap(fmt::format("failed to move {} to {}", src.string(), dst.string()),
                                        base::Error(ec.message())));
  }
  struct stat st {};
  if (::lstat(src.c_str(), &st) != 0) return {};  // the source is gone: the usual outcome

  // Source and destination name one and the same file: deleting the "remnant" would delete
  // the data itself.
  if (same_file(src, dst)) return {};

  std::error_code rm;
  ops.remove(src, rm);
  if (!rm) {
    log::info(kTarget, "removed source remnant after rename (Windows fs quirk)", {log::text("path", src.string())});
  } else {
    log::warn(kTarget, "rename reported success but source remained, and explicit delete also failed",
              {log::text("error", rm.message()), log::text("path", src.string())});
  }
  return {};
}

}  // namespace vantlecor::vault::migration

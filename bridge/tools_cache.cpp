#include "tools_cache.h"

#include <system_error>

#include "base/fs.h"
#include "base/text.h"
#include "platform/paths.h"

namespace vantlecor::bridge {
namespace fs = std::filesystem;

namespace {

bool is_tools_result(const Json& value) {
  if (!value.is_object()) return false;
  auto it = value.find("tools");
  return it != value.end() && it->is_array();
}

}  // namespace

std::optional<fs::path> tools_cache_path() {
  auto root = platform::app_data_dir();
  if (!root) return std::nullopt;
  return *root / "mcp-tools-cache.json";
}

std::optional<Json> load_tools_cache(const fs::path& path) {
  auto bytes = base::read_file(path);
  if (!bytes || !base::is_valid_utf8(*bytes)) return std::nullopt;
  auto value = parse_json(*bytes);
  if (!value || !is_tools_result(*value)) return std::nullopt;
  return std::move(*value);
}

ToolsCache::ToolsCache(std::optional<fs::path> path, std::optional<Json> cached)
    : path_(std::move(path)), cached_(std::move(cached)) {}

std::optional<Json> ToolsCache::snapshot() const {
  std::lock_guard lock(mu_);
  return cached_;
}

void ToolsCache::store(const Json& result) {
  std::lock_guard lock(mu_);
  if (!is_tools_result(result)) return;
  if (cached_ && *cached_ == result) return;
  cached_ = result;
  if (!path_) return;
  const std::string text = base::compact(result);
  std::error_code ec;
  fs::create_directories(path_->parent_path(), ec);
  // A file the user marked read-only (no write bit at all) keeps its content.
  if (auto st = fs::status(*path_, ec); !ec && fs::exists(st) &&
                                        (st.permissions() & (fs::perms::owner_write | fs::perms::group_write |
                                                             fs::perms::others_write)) == fs::perms::none)
    return;
  // A unique temporary file renamed into place: bridges writing at once never mix bytes.
  (void)base::write_file_atomic(*path_, text);
}

}  // namespace vantlecor::bridge

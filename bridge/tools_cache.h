// The remembered tools/list result, so a client can still list the tools while the vault
// endpoint can't answer. Kept in memory and in one file shared by every bridge of the user.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>

#include "proto.h"

namespace vantlecor::bridge {

// <data root>/mcp-tools-cache.json, or none when the data root can't be determined.
std::optional<std::filesystem::path> tools_cache_path();

// The file's object when it is valid UTF-8 holding one JSON object whose "tools" is an
// array; none otherwise. Never reports why.
std::optional<Json> load_tools_cache(const std::filesystem::path& path);

class ToolsCache {
 public:
  ToolsCache(std::optional<std::filesystem::path> path, std::optional<Json> cached);

  // A copy of the cached result, if any.
  std::optional<Json> snapshot() const;

  // Remembers a tools/list result that differs from the cached one and rewrites the file.
  // A result without an array "tools" is ignored; a failed write is ignored.
  void store(const Json& result);

 private:
  mutable std::mutex mu_;
  const std::optional<std::filesystem::path> path_;
  std::optional<Json> cached_;
};

}  // namespace vantlecor::bridge

// The user's briefs: notes written for the assistant, which it treats as authoritative.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vantlecor::storage {

struct Storage;
class Statement;

struct Brief {
  std::int64_t id = 0;
  std::string title;
  std::string content_md;
  bool pinned = false;
  bool enabled = true;
  std::string created_at;
  std::string updated_at;
};

// The columns `enabled_briefs_row` reads, in table order; single-brief reads select these too.
inline constexpr std::string_view kBriefColumns = "id, title, content_md, pinned, enabled, created_at, updated_at";

// One row of a statement selecting kBriefColumns; a NULL or mistyped column is an error.
base::Result<Brief> enabled_briefs_row(const Statement& row);

// The enabled briefs: pinned first, then the rest, each newest update first.
base::Result<std::vector<Brief>> enabled_briefs(Storage& storage);

}  // namespace vantlecor::storage

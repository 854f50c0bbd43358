// The per-day project time rollups: one row per project plus the unattributed row (project
// 0), swapped for a whole local day at a time so readers never see a mixture.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"

namespace vantlecor::storage {

struct Storage;

struct ProjectDayRollupRow {
  std::string day;           // not written: the call's day is
  std::string entries_json;  // from rollup_entries_json
  std::int64_t project_id = 0;
  std::int64_t active_seconds = 0;
};

// One entry of a project's day: what the time went to and for how long.
struct RollupEntry {
  std::string label;
  std::int64_t seconds = 0;
};

// `[{"label":"code","seconds":90}]`: compact, keys in that order. A label that is not valid
// UTF-8 keeps its valid parts, each broken sequence written as U+FFFD.
std::string rollup_entries_json(const std::vector<RollupEntry>& entries);

// Replaces every row of `day` with `rows` in one transaction on the writer, all stamped with
// one `updated_at` from `clock`. On any failure the day keeps its earlier rows. Errors "begin
// rollup replace tx", "clear day rollups", "prepare rollup insert", "insert rollup row",
// "commit rollup replace tx".
base::Status replace_day_rollups(Storage& storage, std::string_view day, const std::vector<ProjectDayRollupRow>& rows,
                                 const base::Clock& clock);

}  // namespace vantlecor::storage

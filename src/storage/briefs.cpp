#include "storage/briefs.h"

#include "storage/connection.h"
#include "storage/database.h"
#include "storage/query_rows.h"

namespace vantlecor::storage {

base::Result<Brief> enabled_briefs_row(const Statement& row) {
  Brief b;
  b.id = VTRY(int64_column(row, 0));
  b.title = VTRY(text_column(row, 1));
  b.content_md = VTRY(text_column(row, 2));
  b.pinned = VTRY(int64_column(row, 3)) != 0;
  b.enabled = VTRY(int64_column(row, 4)) != 0;
  b.created_at = VTRY(text_column(row, 5));
  b.updated_at = VTRY(text_column(row, 6));
  return b;
}

base::Result<std::vector<Brief>> enabled_briefs(Storage& storage) {
  const std::string sql =
      "SELECT " + std::string(kBriefColumns) + " FROM briefs WHERE enabled = 1 ORDER BY pinned DESC, updated_at DESC";
  return read_all<Brief>(
      storage, sql,
      {.prepare = "prepare enabled_briefs", .collect = "collect enabled_briefs", .query = "query enabled_briefs"},
      [](Statement&) {}, enabled_briefs_row);
}

}  // namespace vantlecor::storage

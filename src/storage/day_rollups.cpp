#include "storage/day_rollups.h"

#include <nlohmann/json.hpp>

#include "base/time.h"
#include "storage/connection.h"
#include "storage/database.h"
#include "storage/errors.h"
#include "storage/transaction.h"
#include "storage/write_steps.h"

namespace vantlecor::storage {

std::string rollup_entries_json(const std::vector<RollupEntry>& entries) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const RollupEntry& entry : entries) list.push_back({{"label", entry.label}, {"seconds", entry.seconds}});
  return list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

base::Status replace_day_rollups(Storage& storage, std::string_view day, const std::vector<ProjectDayRollupRow>& rows,
                                 const base::Clock& clock) {
  auto conn = storage.writer.lock();
  if (conn.poisoned()) return base::fail(lock_poisoned_error(std::move(conn)));
  const std::string updated_at = base::format_rfc3339(clock.now(), base::Fraction::Auto, base::Zone::Colon);

  auto tx = Transaction::begin(*conn);
  if (!tx) return base::fail(base::Error::wrap("begin rollup replace tx", std::move(tx).error()));
  // The transaction rolls back on every early return below.
  WriteStep clear(*conn, "DELETE FROM project_day_rollups WHERE day=?1", "clear day rollups");
  VTRY(clear.run([&](Statement& s) { s.bind(1, day); }));

  {  // the insert statement is released before the commit
    auto insert = Statement::prepare(*conn,
                                     "INSERT INTO project_day_rollups (day, project_id, active_seconds, entries_json, "
                                     "updated_at) VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!insert) return base::fail(base::Error::wrap("prepare rollup insert", std::move(insert).error()));
    for (const ProjectDayRollupRow& row : rows) {
      if (auto reset = insert->reset(); !reset)
        return base::fail(base::Error::wrap("insert rollup row", std::move(reset).error()));
      insert->bind(1, day).bind(2, row.project_id).bind(3, row.active_seconds).bind(4, row.entries_json);
      insert->bind(5, updated_at);
      if (auto done = insert->step(); !done)
        return base::fail(base::Error::wrap("insert rollup row", std::move(done).error()));
    }
  }
  if (auto committed = tx->commit(); !committed)
    return base::fail(base::Error::wrap("commit rollup replace tx", std::move(committed).error()));
  return {};
}

}  // namespace vantlecor::storage

#include "storage/identity_lookups.h"

#include <sqlite3.h>

#include <utility>

#include "base/text.h"
#include "storage/connection.h"
#include "storage/database.h"
#include "storage/query_rows.h"

namespace vantlecor::storage {

namespace {

// Appends the text values of the first column that `keep` accepts; other values are passed
// over. A failure to prepare or step fails the whole list.
template <class Keep>
base::Status append_owner_texts(const Connection& conn, std::string_view sql, std::vector<std::string>& out,
                                Keep&& keep) {
  auto stmt = VTRY(Statement::prepare(conn, sql));
  while (VTRY(stmt.step())) {
    if (stmt.column_type(0) != SQLITE_TEXT) continue;
    std::string value = stmt.column_text(0);
    if (keep(value)) out.push_back(std::move(value));
  }
  return {};
}

}  // namespace

base::Result<std::vector<std::string>> self_identity_names(Storage& storage) {
  auto conn = VTRY(storage_read_conn(storage));
  std::vector<std::string> names;
  VTRY(append_owner_texts(
      *conn,
      "SELECT canonical_name FROM identities WHERE is_self = 1 AND canonical_name IS NOT NULL AND canonical_name <> ''",
      names, [](std::string_view name) { return !base::ascii_iequals(name, "you"); }));
  VTRY(append_owner_texts(*conn,
                          "SELECT a.alias_value FROM identity_aliases a JOIN identities i ON i.id = a.identity_id "
                          "WHERE i.is_self = 1 AND a.alias_value IS NOT NULL AND a.alias_value <> ''",
                          names, [](std::string_view alias) {
                            return alias.find(':') == std::string_view::npos && base::has_alphabetic(alias);
                          }));
  return names;
}

base::Result<std::optional<std::int64_t>> find_identity_by_server_contact_id(Storage& storage,
                                                                             std::string_view server_contact_id) {
  auto conn = VTRY(storage_read_conn(storage));
  auto found = [&]() -> base::Result<std::optional<std::int64_t>> {
    auto stmt = VTRY(
        Statement::prepare(*conn, "SELECT identity_id FROM channel_contacts WHERE server_contact_id = ?1 LIMIT 1"));
    stmt.bind(1, server_contact_id);
    if (!VTRY(stmt.step())) return std::optional<std::int64_t>{};
    return optional_int64_column(stmt, 0);
  }();
  if (!found)
    return base::fail(base::Error::wrap("find_identity_by_server_contact_id failed", std::move(found).error()));
  return found;
}

base::Result<std::optional<std::int64_t>> find_identity_id_by_canonical_name(Storage& storage, std::string_view name) {
  auto conn = VTRY(storage_read_conn(storage));
  auto found = [&]() -> base::Result<std::optional<std::int64_t>> {
    auto stmt = VTRY(Statement::prepare(*conn,
                                        "SELECT id FROM identities WHERE LOWER(TRIM(canonical_name)) = LOWER(TRIM(?1)) "
                                        "AND merged_into_identity_id IS NULL AND promotion_state <> 'suppressed' "
                                        "ORDER BY id LIMIT 1"));
    stmt.bind(1, name);
    if (!VTRY(stmt.step())) return std::optional<std::int64_t>{};
    return std::optional<std::int64_t>{VTRY(int64_column(stmt, 0))};
  }();
  if (!found) return base::fail(base::Error::wrap("find_identity_id_by_canonical_name", std::move(found).error()));
  return found;
}

}  // namespace vantlecor::storage

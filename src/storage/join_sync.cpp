#include "storage/join_sync.h"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"

namespace vantlecor::storage {
namespace {

bool has_at_sign(std::string_view text) { return text.find('@') != std::string_view::npos; }

// The lower-cased addresses of a people list, in list order (duplicates kept; the child
// table's key collapses them).
std::vector<std::string> join_sync_addresses(std::optional<std::string_view> people_json) {
  const std::string_view text = base::trim_unicode(people_json.value_or("[]"));
  std::vector<std::string> out;
  if (text.empty() || text == "null") return out;
  auto parsed = base::parse_json(text);
  if (!parsed || !parsed->is_array()) return out;
  const base::Json& list = *parsed;
  const bool all_strings = std::ranges::all_of(list, [](const base::Json& v) { return v.is_string(); });
  if (all_strings) {
    for (const base::Json& v : list) {
      const auto& s = v.get_ref<const std::string&>();
      if (has_at_sign(s)) out.push_back(base::to_lower(s));
    }
    return out;
  }
  for (const base::Json& v : list) {
    if (!v.is_object()) continue;
    auto it = v.find("email");
    if (it == v.end()) it = v.find("Email");
    if (it == v.end() || !it->is_string()) continue;
    const auto& s = it->get_ref<const std::string&>();
    if (has_at_sign(s)) out.push_back(base::to_lower(s));
  }
  return out;
}

}  // namespace

base::Status resolve_id_for_join_sync(const Connection& writer, const JoinSpec& spec, std::string_view parent_key,
                                      std::optional<std::string_view> people_json) {
  const std::string resolve_text = fmt::format("resolve {} id for join sync", spec.parent_table);
  std::int64_t parent_id = 0;
  {
    auto stmt = Statement::prepare(
        writer, fmt::format("SELECT id FROM {} WHERE {} = ?1", spec.parent_table, spec.parent_key_column));
    if (!stmt) return base::fail(base::Error::wrap(resolve_text, std::move(stmt).error()));
    stmt->bind(1, parent_key);
    auto row = stmt->step();
    if (!row) return base::fail(base::Error::wrap(resolve_text, std::move(row).error()));
    if (!*row) return base::fail(base::Error::wrap(resolve_text, base::Error("no parent row with that key")));
    parent_id = stmt->column_int64(0);
  }
  const std::string clear_text = fmt::format("clear {}", spec.child_table);
  {
    auto stmt =
        Statement::prepare(writer, fmt::format("DELETE FROM {} WHERE {} = ?1", spec.child_table, spec.child_column));
    if (!stmt) return base::fail(base::Error::wrap(clear_text, std::move(stmt).error()));
    stmt->bind(1, parent_id);
    if (auto st = stmt->step(); !st) return base::fail(base::Error::wrap(clear_text, std::move(st).error()));
  }
  const std::vector<std::string> addresses = join_sync_addresses(people_json);
  if (addresses.empty()) return {};
  const std::string insert_text = fmt::format("insert into {}", spec.child_table);
  auto stmt = Statement::prepare(writer, fmt::format("INSERT OR IGNORE INTO {} ({}, email_lower) VALUES (?1, ?2)",
                                                     spec.child_table, spec.child_column));
  if (!stmt) return base::fail(base::Error::wrap(insert_text, std::move(stmt).error()));
  for (const std::string& address : addresses) {
    stmt->bind(1, parent_id).bind(2, address);
    if (auto st = stmt->step(); !st) return base::fail(base::Error::wrap(insert_text, std::move(st).error()));
    if (auto st = stmt->reset(); !st) return base::fail(base::Error::wrap(insert_text, std::move(st).error()));
  }
  return {};
}

}  // namespace vantlecor::storage

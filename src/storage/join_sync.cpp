#include "storage/join_sync.h"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "storage/write_steps.h"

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
  const std::string resolve_sql =
      fmt::format("SELECT id FROM {} WHERE {} = ?1", spec.parent_table, spec.parent_key_column);
  const std::string resolve_text = fmt::format("resolve {} id for join sync", spec.parent_table);
  WriteStep resolve(writer, resolve_sql, resolve_text);
  if (!VTRY(resolve.run([&](Statement& s) { s.bind(1, parent_key); })))
    return base::fail(base::Error::wrap(resolve_text, base::Error("no parent row with that key")));
  const std::int64_t parent_id = resolve.statement().column_int64(0);

  const std::string clear_sql = fmt::format("DELETE FROM {} WHERE {} = ?1", spec.child_table, spec.child_column);
  WriteStep clear(writer, clear_sql, fmt::format("clear {}", spec.child_table));
  VTRY(clear.run([&](Statement& s) { s.bind(1, parent_id); }));

  const std::string insert_sql =
      fmt::format("INSERT OR IGNORE INTO {} ({}, email_lower) VALUES (?1, ?2)", spec.child_table, spec.child_column);
  WriteStep insert(writer, insert_sql, fmt::format("insert into {}", spec.child_table));
  for (const std::string& address : join_sync_addresses(people_json))
    VTRY(insert.run([&](Statement& s) { s.bind(1, parent_id).bind(2, address); }));
  return {};
}

}  // namespace vantlecor::storage

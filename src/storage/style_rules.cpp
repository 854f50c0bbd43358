#include "storage/style_rules.h"

#include "base/log.h"
#include "storage/connection.h"
#include "storage/database.h"
#include "storage/query_rows.h"

namespace vantlecor::storage {

namespace {

base::Result<StyleRule> read_style_rule(const Statement& row) {
  StyleRule r;
  r.id = VTRY(int64_column(row, 0));
  r.never_text = VTRY(text_column(row, 1));
  r.instead_text = VTRY(text_column(row, 2));
  r.enabled = VTRY(int64_column(row, 3)) != 0;
  r.position = VTRY(int64_column(row, 4));
  r.created_at = VTRY(text_column(row, 5));
  r.updated_at = VTRY(text_column(row, 6));
  return r;
}

base::Result<std::vector<StyleRule>> read_enabled_style_rules(Storage& storage) {
  constexpr QueryTexts kTexts = {.prepare = "prepare enabled_style_rules", .collect = "collect enabled_style_rules"};
  auto conn = VTRY(storage_read_conn(storage));
  const std::string sql = "SELECT " + std::string(kStyleRuleColumns) + " FROM style_rules WHERE enabled = 1 " +
                          std::string(kStyleRuleOrder);
  auto stmt = VTRY(prepare_query(*conn, sql, kTexts));
  auto rules = style_rules_list_rows(stmt);
  if (!rules) return base::fail(base::Error::wrap(std::string(kTexts.collect), std::move(rules).error()));
  return rules;
}

}  // namespace

base::Result<std::vector<StyleRule>> style_rules_list_rows(Statement& rows) {
  std::vector<StyleRule> rules;
  while (VTRY(rows.step())) rules.push_back(VTRY(read_style_rule(rows)));
  return rules;
}

std::vector<StyleRule> enabled_style_rules(Storage& storage) {
  auto rules = read_enabled_style_rules(storage);
  if (!rules) {
    log::debug(kStorageTarget, "style_rules: load failed — drafting without them",
               {log::text("error", rules.error().chain())});
    return {};
  }
  return std::move(*rules);
}

}  // namespace vantlecor::storage

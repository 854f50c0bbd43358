// The user's writing rules: a text never to write in a draft and what to write instead,
// kept in the user's order. The record and its row reader are shared by every reader of
// the table; this file also lists the enabled rules for drafting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vantlecor::storage {

struct Storage;
class Statement;

struct StyleRule {
  std::int64_t id = 0;
  std::string never_text;
  std::string instead_text;
  bool enabled = true;
  std::int64_t position = 0;
  std::string created_at;
  std::string updated_at;
  bool operator==(const StyleRule&) const = default;
};

// Every query over the table selects these, in this order.
inline constexpr std::string_view kStyleRuleColumns =
    "id, never_text, instead_text, enabled, position, created_at, updated_at";
// The user's order everywhere: equal positions in creation order.
inline constexpr std::string_view kStyleRuleOrder = "ORDER BY position ASC, id ASC";

// Steps a started statement selecting kStyleRuleColumns to its end; the first row that
// cannot be stepped or read fails the whole list.
base::Result<std::vector<StyleRule>> style_rules_list_rows(Statement& rows);

// The enabled rules in the user's order. Drafting goes on without rules, so a failure is
// logged at debug level and gives an empty list.
std::vector<StyleRule> enabled_style_rules(Storage& storage);

}  // namespace vantlecor::storage

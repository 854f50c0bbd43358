#include "agent/empty_results.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace vantlecor::agent {

namespace {

constexpr std::string_view kListMembers[] = {"notes",       "messages", "documents", "captures",   "events",
                                             "transcripts", "contacts", "results",   "commitments"};

// Whether one result is empty; none when it has content of a form not recognised.
std::optional<bool> result_is_empty(const base::Json& result) {
  if (!result.is_object()) return std::nullopt;
  if (const auto count = result.find("count"); count != result.end()) {
    if (count->is_number_unsigned()) return count->get<std::uint64_t>() == 0;
    if (count->is_number_integer() && count->get<std::int64_t>() >= 0) return count->get<std::int64_t>() == 0;
  }
  for (std::string_view member : kListMembers) {
    const auto list = result.find(member);
    if (list == result.end()) continue;
    if (list->is_array()) return list->empty();
    if (member == kListMembers[std::size(kListMembers) - 1]) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

bool tool_results_item_count(std::span<const PrefanResult> outcomes) {
  for (const PrefanResult& outcome : outcomes) {
    if (!outcome.output) continue;
    const auto empty = result_is_empty(*outcome.output);
    if (!empty || !*empty) return false;
  }
  return true;
}

}  // namespace vantlecor::agent

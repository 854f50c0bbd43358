#include "storage/search_filter.h"

#include <algorithm>

namespace vantlecor::storage {

bool SearchFilter::narrows() const {
  return (source_types && !source_types->empty()) || min_timestamp.has_value() || max_timestamp.has_value();
}

std::string source_type_in_clause(std::string_view alias, const std::optional<std::vector<std::string>>& types,
                                  int first_param) {
  if (!types || types->empty()) return {};
  std::string clause = " AND ";
  clause += alias;
  clause += ".source_type IN (";
  for (std::size_t i = 0; i < types->size(); ++i) {
    if (i > 0) clause += ',';
    clause += '?';
    clause += std::to_string(first_param + static_cast<int>(i));
  }
  clause += ')';
  return clause;
}

bool filter_accepts(const SearchFilter& filter, std::string_view source_type, std::string_view time) {
  if (filter.source_types && !filter.source_types->empty() &&
      std::ranges::find(*filter.source_types, source_type) == filter.source_types->end()) {
    return false;
  }
  if (source_type == "Document") return true;
  // std::string_view compares through char_traits<char>, i.e. as unsigned bytes.
  if (filter.min_timestamp && time < std::string_view(*filter.min_timestamp)) return false;
  if (filter.max_timestamp && time > std::string_view(*filter.max_timestamp)) return false;
  return true;
}

}  // namespace vantlecor::storage

// Walking the name=value pairs of a URL query.
#pragma once

#include <string_view>

namespace vantlecor::net {

// Calls `visit(name, raw value)` for each '&'-separated pair of `query` that has an '=', in
// order, until `visit` returns false. Values come undecoded; names may be empty.
template <class Visit>
void for_each_query_pair(std::string_view query, Visit&& visit) {
  std::size_t start = 0;
  while (start < query.size()) {
    auto end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const auto pair = query.substr(start, end - start);
    start = end + 1;
    const auto eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    if (!visit(pair.substr(0, eq), pair.substr(eq + 1))) return;
  }
}

}  // namespace vantlecor::net

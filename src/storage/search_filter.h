// What the vault's two local searches share: the filter callers pass, the hit record both
// return, the source-type clause they add to SQL, and the accept rules applied to each hit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantlecor::storage {

struct SearchFilter {
  std::optional<std::vector<std::string>> source_types;  // absent or empty: every type
  std::optional<std::string> min_timestamp;              // inclusive, RFC 3339 text
  std::optional<std::string> max_timestamp;              // inclusive, RFC 3339 text
  std::optional<float> min_similarity;                   // carried for callers; not applied here

  // True when the filter can discard hits (a type list or a time bound).
  bool narrows() const;
};

struct ContentChunkHit {
  std::string content_item_id;
  std::string source_type;
  std::string source_id;
  std::string app_name;  // empty when the item has none
  std::string title;     // empty when the item has none
  std::string timestamp;
  std::string chunk_text;
  std::uint32_t chunk_index = 0;
  float similarity = 0.0f;  // higher is better
  std::optional<std::string> content_time;

  bool operator==(const ContentChunkHit&) const = default;
};

// " AND <alias>.source_type IN (?<first>,?<first+1>,...)" for a non-empty type list, else empty.
// The types themselves are bound by bind_source_types, so no filter value becomes SQL text.
std::string source_type_in_clause(std::string_view alias, const std::optional<std::vector<std::string>>& types,
                                  int first_param);

// Whether a hit passes the filter: its type must be listed (when a list is given); a
// "Document" skips the time test; otherwise `time` must lie within the inclusive bounds,
// compared byte by byte.
bool filter_accepts(const SearchFilter& filter, std::string_view source_type, std::string_view time);

// a × b, or the largest value when the product does not fit.
constexpr std::uint32_t saturating_mul(std::uint32_t a, std::uint32_t b) {
  const std::uint64_t p = static_cast<std::uint64_t>(a) * b;
  return p > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(p);
}

}  // namespace vantlecor::storage

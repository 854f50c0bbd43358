// A fixed regular expression of the program (Unicode-aware \b, \w and property classes,
// leftmost-first, lazy and greedy repetition), compiled once on first use and shared
// read-only by every thread afterwards. Only constant patterns belong here: a pattern that
// does not compile is a programming fault and stops the program.
#pragma once

#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace vantlecor::storage {

class FixedRegex {
 public:
  explicit constexpr FixedRegex(const char* pattern) : source_(pattern) {}
  FixedRegex(const FixedRegex&) = delete;
  FixedRegex& operator=(const FixedRegex&) = delete;
  ~FixedRegex();

  // The compiled pattern (compiled by the first caller).
  const icu::RegexPattern& pattern() const;

  // The first match in the UTF-8 `text`: group 0 (the whole match) and then each capture
  // group as a view into `text` (empty for a group that took no part); none without a match.
  std::optional<std::vector<std::string_view>> find(std::string_view text) const;

 private:
  const char* source_;
  mutable std::once_flag once_;                    // guards the one compilation
  mutable icu::RegexPattern* compiled_ = nullptr;  // owned; set once, then read-only
};

}  // namespace vantlecor::storage

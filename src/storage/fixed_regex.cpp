#include "storage/fixed_regex.h"

#include <unicode/regex.h>
#include <unicode/utext.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace vantlecor::storage {

FixedRegex::~FixedRegex() { delete compiled_; }

const icu::RegexPattern& FixedRegex::pattern() const {
  std::call_once(once_, [this] {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse_error{};
    compiled_ = icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(source_), 0, parse_error, status);
    if (U_FAILURE(status) || compiled_ == nullptr) {
      std::fprintf(stderr, "fatal: fixed regex does not compile: %s\n", source_);
      std::abort();
    }
  });
  return *compiled_;
}

std::optional<std::vector<std::string_view>> FixedRegex::find(std::string_view text) const {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, decltype(&utext_close)> ut(
      utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status), &utext_close);
  std::unique_ptr<icu::RegexMatcher> matcher(pattern().matcher(status));
  if (U_FAILURE(status) || matcher == nullptr) return std::nullopt;  // out of memory only
  matcher->reset(ut.get());
  if (!matcher->find(status) || U_FAILURE(status)) return std::nullopt;
  std::vector<std::string_view> groups;
  for (int g = 0; g <= matcher->groupCount(); ++g) {
    // Indices of a UTF-8 text are byte offsets into it.
    const int64_t start = matcher->start64(g, status);
    const int64_t end = matcher->end64(g, status);
    if (U_FAILURE(status)) return std::nullopt;
    groups.push_back(start < 0 ? std::string_view{}
                               : text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
  }
  return groups;
}

}  // namespace vantlecor::storage

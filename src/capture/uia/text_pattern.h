// Reading an element's text through its TextPattern, and where the caret sits in it. Both
// work on the element the caller holds, on the caller's thread, and keep no state; a failing
// provider call ends in an empty answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "capture/types.h"
#include "platform/accessibility_tree.h"

namespace vantlecor::capture::uia {

// UTF-16 units asked of every text read, and bytes kept of the joined visible ranges.
inline constexpr std::int32_t kTextPatternMaxUnits = 32000;
inline constexpr std::size_t kTextPatternMaxBytes = 32000;

struct TextPatternRead {
  std::string text;                  // never empty
  bool from_visible_ranges = false;  // false: the document range
};

// The element's TextPattern: the cached one, else the one asked of the provider now; null
// when it offers none.
platform::TextPatternRef element_text_pattern(platform::Element& element);

// The join of the visible ranges (one space between two), else, unless the caller forbids
// it for a fragile provider, the document range; none when neither gives text.
std::optional<TextPatternRead> read_text_pattern(platform::Element& element, bool skip_document_range);

// The caret's offset, in characters, in the text the visible ranges join to: at the
// selection's start, else at the range under the probe's centre.
std::optional<std::size_t> text_pattern_caret_offset(platform::Element& element, const FocusProbe& probe);
// The offset of the start of `caret` in the joined visible ranges; none when no visible
// range holds it (before the first, or at the end of the last).
std::optional<std::size_t> caret_offset_in_visible_ranges(platform::TextPattern& pattern,
                                                          const platform::TextRange& caret);

}  // namespace vantlecor::capture::uia

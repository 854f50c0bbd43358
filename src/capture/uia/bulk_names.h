// The bulk-Name read: one cached subtree query returns every element of a window with its
// Name and IsPassword, and the names become lines of text. Also the conversation-list
// exclusion and the tail cut that the windowless page read applies to such element lists.
// Stateless; runs on the caller's worker thread with the caller's automation instance.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/accessibility_tree.h"

namespace vantlecor::capture::uia {

// Joined names stop growing once the text holds more than this many bytes.
inline constexpr std::size_t kBulkNamesMaxBytes = 255999;
inline constexpr std::size_t kTextTailBytes = 24000;
inline constexpr std::string_view kConversationListName = "chat list";

// Indices [start, end) of an element list.
struct SkippedRange {
  std::size_t start = 0;
  std::size_t end = 0;
};

// The names of the window's whole subtree, one per line; an error names the failed step.
base::Result<std::string> read_bulk_names(platform::AccessibilityTree& automation, platform::WindowId window);

// The elements' trimmed names, one per line, leaving out password elements, the skipped
// range and repeated names of two or more characters.
std::string join_cached_names(const std::vector<platform::ElementRef>& elements,
                              const std::optional<SkippedRange>& skip);

// The first element that is a data grid or is named "chat list" (any ASCII case).
std::optional<std::size_t> locate_conversation_list(const std::vector<platform::ElementRef>& elements);

// The indices the element at `index` and its own subtree take in the list; just the element
// when its subtree cannot be queried.
SkippedRange subtree_index_span(platform::AccessibilityTree& automation,
                                const std::vector<platform::ElementRef>& elements, std::size_t index,
                                const platform::Condition& condition, const platform::CacheRequest& cache);

// A text of more than 24000 bytes as "…" and its last 24000 bytes, from a character start.
std::string keep_text_tail(std::string text);

}  // namespace vantlecor::capture::uia

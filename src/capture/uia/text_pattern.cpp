#include "capture/uia/text_pattern.h"

#include <string_view>

#include "base/log.h"
#include "base/text.h"
#include "capture/uia/text_limits.h"

namespace vantlecor::capture::uia {
namespace {

constexpr std::string_view kTpTraceTarget = "capture::trace::textpattern";
// The read's debug events. The build's info ceiling compiles them out, so the element's
// type and name are not asked of the provider for them.
void tp_log(std::string_view message) { log::debug(kTpTraceTarget, message); }

// What the join of the visible ranges counted.
struct TpJoin {
  std::string text;
  std::size_t empty_ranges = 0;
  std::size_t nonempty_ranges = 0;
};

TpJoin tp_join_visible(platform::TextRanges& ranges) {
  TpJoin join;
  for (auto& range : ranges) {
    if (join.text.size() > kTextPatternMaxBytes - 1) break;
    auto text = range->text(kTextPatternMaxUnits);
    if (!text) continue;
    if (text->empty()) {
      ++join.empty_ranges;
      continue;
    }
    ++join.nonempty_ranges;
    if (!join.text.empty()) join.text += ' ';
    if (!append_within(join.text, *text, kTextPatternMaxBytes)) break;
  }
  return join;
}

std::optional<TextPatternRead> tp_document_range(platform::TextPattern& pattern) {
  auto range = pattern.document_range();
  if (!range) {
    tp_log("TextPattern.get_document_range failed");
    return std::nullopt;
  }
  auto text = (*range)->text(kTextPatternMaxUnits);
  if (!text) {
    tp_log("TextPattern.get_document_range get_text failed");
    return std::nullopt;
  }
  if (text->empty()) {
    tp_log("TextPattern.get_document_range returned empty text");
    return std::nullopt;
  }
  tp_log("TextPattern.get_document_range fallback succeeded");
  return TextPatternRead{std::move(*text), false};
}

// The offset of the caret inside `range` (which starts at or before it), in characters.
std::optional<std::size_t> tp_chars_before_caret(const platform::TextRange& range, const platform::TextRange& caret) {
  auto head = range.clone();
  if (!head) return std::nullopt;
  if (!(*head)->move_endpoint_by_range(platform::TextEndpoint::End, caret, platform::TextEndpoint::Start)) {
    return std::nullopt;
  }
  auto text = (*head)->text(kTextPatternMaxUnits);
  if (!text) return std::nullopt;
  return base::char_count(*text);
}

}  // namespace

platform::TextPatternRef element_text_pattern(platform::Element& element) {
  if (auto cached = element.cached_text_pattern(); cached && *cached) return *cached;
  auto current = element.current_text_pattern();
  return current ? *current : nullptr;
}

std::optional<TextPatternRead> read_text_pattern(platform::Element& element, bool skip_document_range) {
  const platform::TextPatternRef pattern = element_text_pattern(element);
  if (!pattern) {
    tp_log("TextPattern not exposed on element");
    return std::nullopt;
  }
  auto ranges = pattern->visible_ranges();
  if (!ranges) {
    tp_log("TextPattern.get_visible_ranges errored; will try document_range");
  } else if (ranges->empty()) {
    tp_log("TextPattern.get_visible_ranges returned 0 ranges; will try document_range");
  } else {
    TpJoin join = tp_join_visible(*ranges);
    if (!join.text.empty()) {
      tp_log("TextPattern.get_visible_ranges succeeded");
      return TextPatternRead{std::move(join.text), true};
    }
    tp_log("TextPattern.get_visible_ranges had ranges but text was empty; will try document_range");
  }
  if (skip_document_range) {
    tp_log("skipping get_document_range fallback (fragile-provider safety)");
    return std::nullopt;
  }
  return tp_document_range(*pattern);
}

std::optional<std::size_t> text_pattern_caret_offset(platform::Element& element, const FocusProbe& probe) {
  const platform::TextPatternRef pattern = element_text_pattern(element);
  if (!pattern) return std::nullopt;
  if (auto selection = pattern->selection(); selection && !selection->empty()) {
    if (auto offset = caret_offset_in_visible_ranges(*pattern, *selection->front())) return offset;
  }
  if (!probe.has_centre) return std::nullopt;
  auto at_point = pattern->range_from_point(probe.centre);
  if (!at_point) return std::nullopt;
  return caret_offset_in_visible_ranges(*pattern, **at_point);
}

std::optional<std::size_t> caret_offset_in_visible_ranges(platform::TextPattern& pattern,
                                                          const platform::TextRange& caret) {
  auto ranges = pattern.visible_ranges();
  if (!ranges) return std::nullopt;
  std::size_t count = 0;
  bool first = true;
  for (auto& range : *ranges) {
    auto text = range->text(kTextPatternMaxUnits);
    if (!text) return std::nullopt;
    if (text->empty()) continue;
    auto end_vs_caret = range->compare_endpoints(platform::TextEndpoint::End, caret, platform::TextEndpoint::Start);
    if (!end_vs_caret) return std::nullopt;
    const std::size_t separator = first ? 0 : 1;
    if (*end_vs_caret > 0) {
      auto start_vs_caret =
          range->compare_endpoints(platform::TextEndpoint::Start, caret, platform::TextEndpoint::Start);
      if (!start_vs_caret || *start_vs_caret > 0) return std::nullopt;
      auto inside = tp_chars_before_caret(*range, caret);
      if (!inside) return std::nullopt;
      return count + separator + *inside;
    }
    count += separator + base::char_count(*text);
    first = false;
  }
  return std::nullopt;
}

}  // namespace vantlecor::capture::uia

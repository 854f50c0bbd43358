#include "retrieval/evidence.h"

#include <algorithm>
#include <optional>

#include "base/log.h"
#include "base/text.h"
#include "storage/snippets.h"

namespace vantlecor::retrieval {

namespace {

constexpr std::string_view kEvidenceTarget = "vantlecor_desktop_lib::retrieval::evidence";
constexpr std::size_t kWindowChars = 200;     // a window's least size, and the budget of one window
constexpr std::size_t kFocusReachBytes = 200;  // the question-focus window, and how near an anchor counts
constexpr std::size_t kSnapChars = 24;
constexpr std::string_view kCutMark = "\xE2\x80\xA6";          // U+2026
constexpr std::string_view kJoinMark = " \xE2\x80\xA6 ";       // between two windows
constexpr std::size_t kBroadFloor = 300;
constexpr std::size_t kBroadMaxSources = 12;
constexpr std::size_t kBroadMin = 200;
constexpr std::size_t kBroadMax = 800;
constexpr std::size_t kCharsPerServedSource = 400;
constexpr std::size_t kMinServedSources = 12;
constexpr std::size_t kSourceFloor = 200;
constexpr std::size_t kManySourcesReserve = 328;
constexpr std::size_t kSourceCap = 8000;

// A byte range [start, end) of the text.
struct Range {
  std::size_t start;
  std::size_t end;
  auto operator<=>(const Range&) const = default;
};

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool white_space_at(std::string_view text, std::size_t at) {
  const auto c = base::code_point_at(text, at);
  return c && base::is_white_space(*c);
}

std::size_t next_char(std::string_view text, std::size_t at) {
  for (++at; at < text.size() && is_continuation(text[at]);) ++at;
  return at;
}

// A window's start moved back to just after the nearest white space among the 24 characters
// before it; unchanged when there is none.
std::size_t snap_start(std::string_view text, std::size_t start) {
  std::size_t at = start;
  for (std::size_t i = 0; i < kSnapChars && at > 0; ++i) {
    const std::size_t before = base::chars_back(text, at, 1);
    if (white_space_at(text, before)) return at;
    at = before;
  }
  return start;
}

// A window's end moved forward to the first white space among the next 24 characters;
// unchanged when there is none or the end is the text's.
std::size_t snap_end(std::string_view text, std::size_t end) {
  std::size_t at = end;
  for (std::size_t i = 0; i < kSnapChars && at < text.size(); ++i) {
    if (white_space_at(text, at)) return at;
    at = next_char(text, at);
  }
  return end;
}

// The window of `width` characters centred on a span, within the text, snapped to white space.
Range window_of(std::string_view text, const Range& span, std::size_t width) {
  const std::size_t length = base::char_count(text.substr(span.start, span.end - span.start));
  const std::size_t slack = length <= width ? width - length : 0;
  const std::size_t before = slack / 2;
  const std::size_t start = base::chars_back(text, span.start, before);
  const std::size_t end = span.end + base::first_chars(text.substr(span.end), slack - before).size();
  return {snap_start(text, start), snap_end(text, end)};
}

// Each anchor's first exact occurrence, trimmed; anchors not in the text give nothing.
std::vector<Range> anchor_spans(std::string_view text, const std::vector<std::string>& anchors) {
  std::vector<Range> spans;
  for (const std::string& anchor : anchors) {
    const std::string_view a = base::trim_unicode(anchor);
    if (a.empty()) continue;
    if (const std::size_t at = text.find(a); at != std::string_view::npos) spans.push_back({at, at + a.size()});
  }
  return spans;
}

bool near(const Range& span, std::size_t p) {
  return p + kFocusReachBytes >= span.start && span.end + kFocusReachBytes >= p;
}

// An empty text's excerpt: of its longest anchor (the last of equally long ones), if any.
std::string longest_anchor_excerpt(const std::vector<std::string>& anchors, std::string_view question,
                                   std::size_t budget) {
  std::optional<std::string_view> longest;
  std::size_t longest_chars = 0;
  for (const std::string& anchor : anchors) {
    const std::string_view a = base::trim_unicode(anchor);
    if (a.empty()) continue;
    const std::size_t chars = base::char_count(a);
    if (!longest || chars >= longest_chars) {
      longest = a;
      longest_chars = chars;
    }
  }
  return longest ? storage::focused_excerpt(*longest, question, budget) : std::string();
}

// Overlapping or touching windows (sorted) joined into one.
std::vector<Range> merge_windows(std::vector<Range> windows) {
  std::ranges::sort(windows);
  std::vector<Range> merged;
  for (const Range& w : windows) {
    if (!merged.empty() && w.start <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, w.end);
    } else {
      merged.push_back(w);
    }
  }
  return merged;
}

// The windows' texts within the budget, joined and marked where the text goes on.
std::string assemble(std::string_view text, const std::vector<Range>& windows, std::size_t budget) {
  std::string out;
  std::size_t used = 0;
  for (std::size_t i = 0; i < windows.size() && used < budget; ++i) {
    const std::string_view piece =
        base::first_chars(text.substr(windows[i].start, windows[i].end - windows[i].start), budget - used);
    if (piece.empty()) continue;
    if (i == 0) {
      if (windows[i].start > 0) out += kCutMark;
    } else if (!out.empty()) {
      out += kJoinMark;
    }
    out += base::trim_unicode(piece);
    used += base::char_count(piece);
  }
  if (!windows.empty() && windows.back().end < text.size()) out += kCutMark;
  return out;
}

}  // namespace

std::string materialize_doc_evidence(std::string_view full_text, const std::vector<std::string>& anchors,
                                     std::string_view question, std::size_t budget) {
  budget = std::max(budget, kMinEvidenceBudget);
  const std::string_view text = base::trim_unicode(full_text);
  if (text.empty()) return longest_anchor_excerpt(anchors, question, budget);
  const std::size_t full_chars = base::char_count(text);
  if (full_chars <= budget) return std::string(text);

  std::vector<Range> spans = anchor_spans(text, anchors);
  if (spans.empty()) return storage::focused_excerpt(text, question, budget);
  const std::size_t from_anchors = spans.size();
  const auto focus = storage::query_focus_position(text, question, kFocusReachBytes);
  const bool add_focus =
      focus && std::none_of(spans.begin(), spans.end(), [&](const Range& s) { return near(s, *focus); });
  if (add_focus) spans.push_back({*focus, *focus});
  log::debug(kEvidenceTarget, "materialize_doc_evidence: window plan",
             {log::display("full_chars", full_chars), log::display("budget", budget),
              log::display("anchors", anchors.size()), log::display("anchor_spans", from_anchors),
              log::text("query_span_at", add_focus ? std::to_string(*focus) : "none")});

  std::ranges::sort(spans);
  spans.erase(std::unique(spans.begin(), spans.end()), spans.end());
  const std::size_t allowed = std::max<std::size_t>(budget / kWindowChars, 1);
  if (spans.size() > allowed) spans.resize(allowed);
  const std::size_t width = std::max(budget / spans.size(), kWindowChars);
  std::vector<Range> windows;
  windows.reserve(spans.size());
  for (const Range& span : spans) windows.push_back(window_of(text, span, width));
  return assemble(text, merge_windows(std::move(windows)), budget);
}

std::vector<std::size_t> split_evidence_budget(QueryShape shape, std::size_t total,
                                               const std::vector<std::size_t>& sizes) {
  const std::size_t n = sizes.size();
  if (n == 0) return {};
  if (shape == QueryShape::broad) {
    const std::size_t share = std::min({std::max(total / n, kBroadFloor), 2 * total / 5,
                                        total / std::min(n, kBroadMaxSources)});
    return std::vector<std::size_t>(n, std::clamp(share, kBroadMin, kBroadMax));
  }
  const std::size_t served = std::min(std::max(total / kCharsPerServedSource, kMinServedSources), n);
  std::vector<std::size_t> budgets(n, 0);
  const std::size_t reserve = served * (served > kMinServedSources ? kManySourcesReserve : kSourceFloor);
  std::size_t left = total > reserve ? total - reserve : 0;
  for (std::size_t i = 0; i < served; ++i) {
    const std::size_t wanted = std::min(sizes[i], kSourceCap);
    const std::size_t more = std::min(wanted > kSourceFloor ? wanted - kSourceFloor : 0, left);
    budgets[i] = kSourceFloor + more;
    left -= more;
  }
  return budgets;
}

}  // namespace vantlecor::retrieval

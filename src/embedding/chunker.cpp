#include "embedding/chunker.h"

#include <algorithm>
#include <array>

#include "base/local_time.h"
#include "base/text.h"
#include "base/time.h"
#include "embedding/temporal_segments.h"

namespace vantlecor::embedding {

namespace {

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// `pos` moved back to the start of the character it falls in.
std::size_t boundary_at_or_before(std::string_view text, std::size_t pos) {
  while (pos > 0 && pos < text.size() && is_continuation_byte(text[pos])) --pos;
  return pos;
}

// `pos` moved forward to the next character start (the end of the text if none follows).
std::size_t boundary_at_or_after(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_continuation_byte(text[pos])) ++pos;
  return std::min(pos, text.size());
}

// Where a window is cut, relative to its start: after its last paragraph break (not one at its
// very start), else after its latest sentence end, else after its last space (not at its start),
// else at its end.
std::size_t window_cut(std::string_view window) {
  if (const std::size_t p = window.rfind("\n\n"); p != std::string_view::npos && p > 0) return p + 2;
  std::size_t sentence_end = 0;
  for (std::string_view end : std::array<std::string_view, 3>{". ", "! ", "? "}) {
    if (const std::size_t p = window.rfind(end); p != std::string_view::npos) {
      sentence_end = std::max(sentence_end, p + end.size());
    }
  }
  if (sentence_end > 0) return sentence_end;
  if (const std::size_t p = window.rfind(' '); p != std::string_view::npos && p > 0) return p + 1;
  return window.size();
}

void add_trimmed(std::vector<std::string>& chunks, std::string_view piece) {
  const std::string_view trimmed = base::trim_unicode(piece);
  if (!trimmed.empty()) chunks.emplace_back(trimmed);
}

}  // namespace

std::vector<std::string> chunk_text(std::string_view input) {
  const std::string_view text = base::trim_unicode(input);
  if (text.empty()) return {};
  if (text.size() <= kMaxChunkBytes) return {std::string(text)};

  std::vector<std::string> chunks;
  std::size_t start = 0;
  while (start < text.size()) {
    if (text.size() - start <= kMaxChunkBytes) {
      add_trimmed(chunks, text.substr(start));
      break;
    }
    const std::size_t window_end = boundary_at_or_before(text, start + kMaxChunkBytes);
    const std::size_t cut = window_cut(text.substr(start, window_end - start));
    add_trimmed(chunks, text.substr(start, cut));
    const std::size_t advance = cut > kChunkOverlapBytes ? cut - kChunkOverlapBytes : std::max<std::size_t>(cut, 1);
    std::size_t next = boundary_at_or_after(text, start + advance);
    if (next <= start) next = boundary_at_or_after(text, start + 1);
    start = next;
  }
  return chunks;
}

std::vector<ItemChunk> item_chunks(const ChunkSource& item) {
  std::vector<TemporalSegment> segments;
  if (item.screen_capture) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(item.timestamp).time_since_epoch().count();
    // Without the zone's offset the capture is read as if written at UTC.
    const auto local = base::local_date_time(seconds);
    segments = temporal_segments(item.text, {item.timestamp, local ? local->offset_seconds : 0});
  } else {
    segments.push_back({std::string(item.text), std::nullopt});
  }
  std::vector<ItemChunk> out;
  for (const auto& segment : segments) {
    std::optional<std::string> time;
    if (segment.start) time = base::format_rfc3339(*segment.start, base::Fraction::Auto, base::Zone::Colon);
    for (auto& chunk : chunk_text(segment.text)) out.push_back({time, std::move(chunk)});
  }
  return out;
}

}  // namespace vantlecor::embedding

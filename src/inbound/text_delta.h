// What is new in a window since its last capture: the delta of one text against the previous,
// and the history of each window's last full text that the pipeline keeps for it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vantlecor::inbound {

struct TextDelta {
  std::string text;      // the new part (may be empty)
  bool is_full = false;  // the whole current text rather than a tail of it
};

// Pure. Byte comparison: the current text from the first difference (stepped back to a
// character boundary) on; a full replacement without a previous text, against an empty one, when
// nothing is shared, or when text was only removed at the end.
TextDelta text_delta(const std::optional<std::string_view>& previous, std::string_view current);

// Each window title's last full text. At most `max_entries` entries and `max_bytes` bytes of
// text: past either cap, entries go in the map's own iteration order (not by age; possibly the
// one just stored), and an evicted window simply gets a full replacement next time. Not locked:
// the pipeline holds it behind its history lock.
class TextDeltaHistory {
 public:
  static constexpr std::size_t kMaxEntries = 1024;
  static constexpr std::size_t kMaxBytes = std::size_t{64} << 20;

  explicit TextDeltaHistory(std::size_t max_entries = kMaxEntries, std::size_t max_bytes = kMaxBytes)
      : max_entries_(max_entries), max_bytes_(max_bytes) {}

  // The window's last text, none when it has none; valid until the next store().
  std::optional<std::string_view> find(const std::string& title) const;
  // Replaces the window's text with `text`, then trims to both caps.
  void store(const std::string& title, std::string_view text);

  std::size_t size() const { return entries_.size(); }
  std::size_t text_bytes() const { return bytes_; }

 private:
  std::size_t max_entries_;
  std::size_t max_bytes_;
  std::size_t bytes_ = 0;  // sum of the stored texts' sizes
  std::unordered_map<std::string, std::string> entries_;
};

}  // namespace vantlecor::inbound

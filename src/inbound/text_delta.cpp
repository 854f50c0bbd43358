#include "inbound/text_delta.h"

#include <algorithm>
#include <cstring>

namespace vantlecor::inbound {

namespace {

TextDelta full_replacement(std::string_view current) { return {std::string(current), true}; }

bool is_continuation_byte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U; }

}  // namespace

TextDelta text_delta(const std::optional<std::string_view>& previous, std::string_view current) {
  if (!previous) return full_replacement(current);
  if (current.empty()) return {};
  const std::string_view before = *previous;
  if (before.empty()) return full_replacement(current);
  const std::size_t shorter = std::min(before.size(), current.size());
  // Whole blocks through memcmp first (vectorised), then the bytes of the differing block.
  constexpr std::size_t kBlock = 256;
  std::size_t p = 0;
  while (p + kBlock <= shorter && std::memcmp(before.data() + p, current.data() + p, kBlock) == 0) p += kBlock;
  while (p < shorter && before[p] == current[p]) ++p;
  while (p > 0 && p < current.size() && is_continuation_byte(current[p])) --p;
  if (p == 0) return full_replacement(current);
  if (p < current.size()) return {std::string(current.substr(p)), false};
  if (before.size() == current.size()) return {};
  return full_replacement(current);
}

std::optional<std::string_view> TextDeltaHistory::find(const std::string& title) const {
  const auto found = entries_.find(title);
  if (found == entries_.end()) return std::nullopt;
  return std::string_view(found->second);
}

void TextDeltaHistory::store(const std::string& title, std::string_view text) {
  auto it = entries_.try_emplace(title).first;
  bytes_ -= it->second.size();
  bytes_ += text.size();
  // Reuses the window's buffer when it fits, but not one far larger than the text, so the byte
  // cap also bounds what is allocated.
  if (it->second.capacity() > 2 * text.size() + 4096) {
    it->second = std::string(text);
  } else {
    it->second.assign(text);
  }
  while (!entries_.empty() && (entries_.size() > max_entries_ || bytes_ > max_bytes_)) {
    const auto first = entries_.begin();
    bytes_ -= first->second.size();
    entries_.erase(first);
  }
}

}  // namespace vantlecor::inbound

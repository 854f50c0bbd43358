// Scanning JSON text by hand, for readers that cut a value out of a longer answer.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace vantlecor::base {

// Follows a JSON text one byte at a time and tells which bytes stand outside its strings, so a
// brace or bracket inside a string (escaped quotes included) is not taken for structure.
class JsonStringTracker {
 public:
  // True when `c` stands outside every string; the quotes that open and close a string, and
  // everything between them, count as inside.
  bool outside(char c) {
    if (in_string_) {
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        in_string_ = false;
      }
      return false;
    }
    if (c == '"') {
      in_string_ = true;
      return false;
    }
    return true;
  }

 private:
  bool in_string_ = false;
  bool escaped_ = false;
};

// The slice of `text` from its first "{" to the brace that closes it, both included (braces
// inside strings do not count); nothing when there is no "{" or the object never closes.
inline std::optional<std::string_view> first_json_object(std::string_view text) {
  const std::size_t open = text.find('{');
  if (open == std::string_view::npos) return std::nullopt;
  int depth = 0;
  JsonStringTracker strings;
  for (std::size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (!strings.outside(c)) continue;
    if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (depth == 1) return text.substr(open, i - open + 1);
      --depth;
    }
  }
  return std::nullopt;
}

}  // namespace vantlecor::base

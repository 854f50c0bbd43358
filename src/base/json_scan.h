// Scanning JSON text by hand, for readers that cut a value out of a longer answer.
#pragma once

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

}  // namespace vantlecor::base

// The paragraphs gathered while a document part is read: text appended to an open buffer, kept
// on close only when something other than white space remains after trimming.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace vantlecor::documents {

class Paragraphs {
 public:
  void append(std::string_view text) { buffer_.append(text); }
  void close() {
    const std::string_view kept = base::trim_unicode(buffer_);
    if (!kept.empty()) list_.emplace_back(kept);
    buffer_.clear();
  }
  // Closes the open buffer, then joins every kept paragraph with `separator`.
  std::string finish(std::string_view separator) {
    close();
    std::string out;
    for (const auto& p : list_) {
      if (!out.empty()) out += separator;
      out += p;
    }
    return out;
  }

 private:
  std::string buffer_;
  std::vector<std::string> list_;
};

}  // namespace vantlecor::documents

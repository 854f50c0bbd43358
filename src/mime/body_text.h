// The readable text of a message part: the plain-text alternative when there is one, else the
// HTML one with its tags stripped.
#pragma once

#include <string>
#include <string_view>

#include "mime/message.h"

namespace vantlecor::mime {

// Parts nested deeper than this below the part given to mail_body_text are not looked at, so
// a hostile message cannot make the walk recurse without end.
inline constexpr int kMaxBodyDepth = 64;

// The body text of `part`: its own decoded text for text/plain, html_to_text of it for
// text/html; for any other part the first plain candidate among its direct sub-parts (a nested
// multipart's non-blank text counts as plain), else the first HTML one, else "". Never fails.
std::string mail_body_text(const Part& part);

// `html` with its tags dropped (each tag end becomes one space, runs of spaces and tabs fold,
// carriage returns vanish) and seven common entities replaced once, in a fixed order.
std::string html_to_text(std::string_view html);

}  // namespace vantlecor::mime

// Texts as log lines write them: in double quotes, with quotes, backslashes and control
// characters escaped, so a value can neither end its field nor break its line.
#pragma once

#include <string>
#include <string_view>

namespace vantlecor::log {

void append_quoted(std::string& out, std::string_view value);

}  // namespace vantlecor::log

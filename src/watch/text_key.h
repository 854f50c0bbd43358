// A short key for a text that ignores spacing and case: equal for texts that read the same.
#pragma once

#include <string>
#include <string_view>

namespace vantlecor::watch {

// The 64-bit FNV-1a hash of the text's words joined with single spaces and lower-cased, as 16
// lower-case hexadecimal digits. Pure.
std::string text_fnv_key(std::string_view text);

}  // namespace vantlecor::watch

// The normal form in which message texts and names are compared: the words between runs of
// white space joined with single spaces, lower-cased.
#pragma once

#include <string>
#include <string_view>

namespace vantlecor::retrieval {

// "  Ada\tLOVELACE\n" reads "ada lovelace" (full Unicode lower-casing). Pure.
std::string collapse_whitespace(std::string_view text);

}  // namespace vantlecor::retrieval

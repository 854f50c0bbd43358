// Names the vault tests share. They are spelled out rather than taken from the program: the
// credential service and the id form are part of what stored vaults rely on.
#pragma once

#include <string>
#include <string_view>

namespace vantlecor::test {

inline constexpr std::string_view kService = "VantlecorDesktop";  // the credential service of every entry
inline const std::string kUser = "0123456789abcdef";              // a vault user id

}  // namespace vantlecor::test

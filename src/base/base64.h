// Standard base64 (A-Z a-z 0-9 + /) with "=" padding, written and read strictly.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantlecor::base {

std::string base64_encode(std::span<const std::uint8_t> bytes);

// None unless the text is canonical: padded to a multiple of four, no stray characters, and
// the unused low bits of the last symbol zero.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace vantlecor::base

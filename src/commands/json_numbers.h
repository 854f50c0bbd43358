// Readers for command arguments that must be unsigned 32-bit numbers, with the texts the UI
// receives for other values.
#pragma once

#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "base/json.h"
#include "base/result.h"

namespace vantlecor::commands {

// An unsigned 32-bit number; negative numbers, fractions and larger ones are refused.
inline base::Result<std::uint32_t> read_u32(const base::Json& value) {
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= kMax)
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
  if (value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() >= 0 &&
      value.get<std::int64_t>() <= kMax)
    return static_cast<std::uint32_t>(value.get<std::int64_t>());
  if (value.is_number_integer())
    return base::fail(fmt::format("invalid value: integer `{}`, expected u32", value.dump()));
  return base::fail(fmt::format("invalid type: {}, expected u32", value.type_name()));
}

}  // namespace vantlecor::commands

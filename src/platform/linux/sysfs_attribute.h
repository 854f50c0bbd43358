// Reading sysfs attribute files: one value on one line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vantlecor::platform::linux_backend {

// The attribute's first line without trailing white space; none when it cannot be read.
std::optional<std::string> sysfs_attribute(const std::filesystem::path& file);

// The attribute as an unsigned number, decimal or "0x"-prefixed hexadecimal; none when it
// cannot be read or is not wholly a number.
std::optional<std::uint64_t> sysfs_number(const std::filesystem::path& file);

}  // namespace vantlecor::platform::linux_backend

#include "platform/linux/sysfs_attribute.h"

#include <cctype>
#include <charconv>
#include <fstream>
#include <string_view>

namespace vantlecor::platform::linux_backend {

std::optional<std::string> sysfs_attribute(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::string value;
  std::getline(in, value);
  while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
  return value;
}

std::optional<std::uint64_t> sysfs_number(const std::filesystem::path& file) {
  auto text = sysfs_attribute(file);
  if (!text || text->empty()) return std::nullopt;
  std::string_view digits = *text;
  int base = 10;
  if (digits.starts_with("0x") || digits.starts_with("0X")) {
    digits.remove_prefix(2);
    base = 16;
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace vantlecor::platform::linux_backend

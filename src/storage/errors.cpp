#include "storage/errors.h"

#include <cctype>
#include <string>

#include "base/error_kinds.h"
#include "base/text.h"
#include "base/uuid.h"

namespace vantlecor::storage {

base::Error invalid_uuid_row_error(base::Error parse_error) {
  return base::Error::wrap("invalid UUID in existing row", std::move(parse_error));
}

base::Result<std::string> parse_uuid_text(std::string_view text) {
  if (text.size() == 32) {
    for (char c : text) {
      if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return base::fail("invalid character in UUID text");
    }
    std::string hyphenated = std::string(text.substr(0, 8)) + "-" + std::string(text.substr(8, 4)) + "-" +
                             std::string(text.substr(12, 4)) + "-" + std::string(text.substr(16, 4)) + "-" +
                             std::string(text.substr(20));
    return base::to_lower(hyphenated);
  }
  if (text.size() != 36) return base::fail("invalid UUID length: " + std::to_string(text.size()));
  if (!base::is_uuid(text)) return base::fail("invalid character in UUID text");
  return base::to_lower(text);
}

}  // namespace vantlecor::storage

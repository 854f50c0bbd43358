#include "intelligence/entity_hash.h"

#include "base/hash.h"
#include "base/text.h"

namespace vantlecor::intelligence {

namespace {

constexpr std::size_t kEntityHashDigits = 32;

// Only ASCII letters are folded; any other byte is hashed as it is.
std::string entity_hash(std::string_view prefix, std::string_view input) {
  const std::string normalised = base::ascii_lower(base::trim_unicode(input));
  return base::sha256_hex(std::string(prefix) + normalised).substr(0, kEntityHashDigits);
}

}  // namespace

std::string sender_entity_hash(std::string_view identifier) { return entity_hash("desktop:sender:", identifier); }

std::string name_entity_hash(std::string_view name) { return entity_hash("desktop:name:", name); }

}  // namespace vantlecor::intelligence

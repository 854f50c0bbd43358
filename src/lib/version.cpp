#include "lib/version.h"

namespace vantlecor::lib {

std::string_view app_version() { return VANTLECOR_VERSION; }

}  // namespace vantlecor::lib

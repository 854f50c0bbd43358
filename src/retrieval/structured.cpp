#include "retrieval/structured.h"

#include "base/text.h"

namespace vantlecor::retrieval {

std::string collapse_whitespace(std::string_view text) { return base::to_lower(base::collapse_white_space(text)); }

}  // namespace vantlecor::retrieval

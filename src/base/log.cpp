#include "base/log.h"

namespace vantlecor::log {

// Replaced by the pipeline once it is installed; until then events are discarded.
void emit(Level, std::string_view, std::string_view, std::initializer_list<Field>) {}

}  // namespace vantlecor::log

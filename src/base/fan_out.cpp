#include "base/fan_out.h"

#include <stdexcept>

namespace vantlecor::base {

std::string fault_text(const std::exception_ptr& fault) {
  try {
    std::rethrow_exception(fault);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace vantlecor::base

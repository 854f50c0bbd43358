#include "capture/uia/masked_fields.h"

#include <limits>

namespace vantlecor::capture::uia {
namespace {
thread_local std::uint32_t masked_fields_counter = 0;
}  // namespace

void reset_masked_fields_seen() { masked_fields_counter = 0; }

void count_masked_field() {
  if (masked_fields_counter < std::numeric_limits<std::uint32_t>::max()) ++masked_fields_counter;
}

std::uint32_t masked_fields_seen() { return masked_fields_counter; }

}  // namespace vantlecor::capture::uia

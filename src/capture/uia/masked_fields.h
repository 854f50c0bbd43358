// The number of password fields the current read of this thread has met. A read resets it
// before it starts, the element walk adds to it, and the read copies it into its result.
// Thread-local: no other thread sees it.
#pragma once

#include <cstdint>

namespace vantlecor::capture::uia {

void reset_masked_fields_seen();
// Adds one, staying at the largest 32-bit value once there.
void count_masked_field();
std::uint32_t masked_fields_seen();

}  // namespace vantlecor::capture::uia

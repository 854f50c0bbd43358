// UUIDs as lowercase hyphenated text ("0190f5a2-7c1e-7a3b-9c4d-5e6f708192a3").
#pragma once

#include <string>
#include <string_view>

#include "base/clock.h"

namespace vantlecor::base {

// Random (version 4).
std::string uuid_v4();
// Time-ordered (version 7): each one is greater than every earlier one made in this
// process, even within one millisecond or after the wall clock steps back.
std::string uuid_v7();
std::string uuid_v7(const Clock& clock);

// True for 8-4-4-4-12 hex digits (either case) with hyphens.
bool is_uuid(std::string_view text);

}  // namespace vantlecor::base

// How the process allocates: buffers of 1 MiB and more (window frames, OCR bitmaps, JPEG
// work) come straight from the system and go back to it when freed. Left to glibc's sliding
// threshold they would be carved from the arenas of the pool threads that made them and stay
// there, so that resident memory grows with every changed capture.
#pragma once

#include <cstddef>

namespace vantlecor::base {

inline constexpr std::size_t kSystemBufferBytes = std::size_t{1} << 20;

// Call once at start, before other threads run.
void release_large_buffers_to_system();

}  // namespace vantlecor::base

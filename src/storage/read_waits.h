// How long queries have waited for a free read connection of the vault, for the benchmarks
// that report where a question's time goes.
#pragma once

#include <cstdint>

namespace vantlecor::storage {

// Nanoseconds that callers of storage_read_conn have spent waiting for a free reader, summed
// over every thread and vault since the program started.
std::uint64_t storage_read_wait_ns();

}  // namespace vantlecor::storage

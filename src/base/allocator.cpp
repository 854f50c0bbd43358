#include "base/allocator.h"

#include <malloc.h>

namespace vantlecor::base {

void release_large_buffers_to_system() { (void)mallopt(M_MMAP_THRESHOLD, static_cast<int>(kSystemBufferBytes)); }

}  // namespace vantlecor::base

// What the capture loop hands the storage sink: one kept capture, tagged with the vault it was
// taken under, over a bounded channel of 100 items.
#pragma once

#include <cstddef>
#include <string>

#include "base/channel.h"
#include "storage/content_items.h"

namespace vantlecor::storage_sink {

inline constexpr std::size_t kCaptureChannelCapacity = 100;

struct CapturedItem {
  storage::ContentItem item;
  std::string user_id;  // the active user when the capture was taken
};

using CaptureChannel = base::Channel<CapturedItem>;

}  // namespace vantlecor::storage_sink

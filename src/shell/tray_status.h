// What the web interface reports to the tray: the status the tooltip shows and the urgent
// count. The tray registers its record under this type too, so the commands reach it without
// depending on the tray itself.
#pragma once

#include <cstdint>

namespace vantlecor::shell {

class TrayStatus {
 public:
  virtual ~TrayStatus() = default;
  virtual void set_channel_error(bool error) = 0;
  virtual void set_classifying(bool classifying) = 0;
  // The number of urgent items; the icon follows crossings between zero and non-zero.
  virtual void set_attention(std::uint64_t count) = 0;
};

}  // namespace vantlecor::shell

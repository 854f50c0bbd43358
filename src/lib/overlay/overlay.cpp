#include "lib/overlay/overlay.h"

#include "base/log.h"

namespace vantlecor::lib::overlay {

void overlay_set_noactivate(platform::Shell& shell, std::string_view label) {
  auto style = shell.extended_style(label);
  if (!style) {
    log::warn(kOverlayTarget, "overlay: could not get the window handle for the no-activate mark",
              {log::text("label", std::string(label)), log::text("error", style.error().chain())});
    return;
  }
  // The outcome of the write is not looked at: the window works either way.
  (void)shell.set_extended_style(label, *style | platform::kNoActivateStyle);
}

}  // namespace vantlecor::lib::overlay

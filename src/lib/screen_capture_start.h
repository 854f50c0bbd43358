// The real program's screen capture: the capture channel, the storage sink, and the capture
// loop over the X11 desktop, AT-SPI, the window grabber and OCR, started through the capture
// start. Without a display the loop only waits for its shutdown.
#pragma once

namespace vantlecor::lib {

struct SetupContext;

inline constexpr const char* kNoDisplayLine = "screen capture unavailable: no X display";

void start_screen_capture(SetupContext& c);

}  // namespace vantlecor::lib

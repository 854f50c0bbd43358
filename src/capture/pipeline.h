// One capture of one top-level window, from start to end: exclusions, responsiveness, the
// automation instance and root element, address peek, pre-checks, skeleton and full read,
// editor text, the password gate, the frame grab and OCR of short text, post-checks, the
// selection and focused-field probes, and redaction. No thread and no state of its own: a
// call runs to its end on the caller's blocking worker thread, using that thread's
// automation instance, walk context and caches. Several calls may run on different threads.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "capture/privacy/own_web_surface.h"
#include "capture/types.h"
#include "config/config.h"
#include "platform/accessibility_tree.h"
#include "platform/desktop_port.h"
#include "platform/window_grab.h"

namespace vantlecor::capture {

inline constexpr std::chrono::milliseconds kResponsiveBudget{50};
inline constexpr std::chrono::milliseconds kElementRetryDelay{40};
inline constexpr std::size_t kOcrBelowBytes = 300;

// The text on a frame. Implementations keep per-thread state, so one object serves every
// capture thread.
class FrameOcr {
 public:
  virtual ~FrameOcr() = default;
  // The recognised text; none when OCR is unavailable on this machine.
  virtual base::Result<std::optional<std::string>> ocr_with_language_switch(const WindowFrame& frame,
                                                                            std::string_view app_name) = 0;
};

// What a capture reads with; all borrowed for the call and shared between threads.
struct CaptureDeps {
  platform::AccessibilityService& service;
  platform::DesktopPort& desktop;
  base::Clock& clock;
  platform::WindowGrabber& grabber;
  FrameOcr* ocr = nullptr;  // null: no OCR on this machine
  privacy::OwnSurfaces own;
};

// The caller's choices for one capture.
struct CaptureOptions {
  PasswordScanProfile profile = PasswordScanProfile::Ambient;
  bool on_demand = false;
  CaptureDepth depth = CaptureDepth::Full;
  bool ocr_enabled = false;
  bool keep_frame = false;
  // Leave the OCR step in the record's `pending_ocr` for `finish_ocr` on another thread, so
  // that recognition does not count against the capture's time.
  bool defer_ocr = false;
};

CaptureOutcome capture_foreground(const CaptureDeps& deps, ForegroundWindowInfo window,
                                  const config::PrivacyControlsConfig& privacy, const CaptureOptions& options);

// Runs the record's pending OCR step and folds its text in: the lines the accessible text
// lacked join it in reading order, the post-checks see the merged text, and it is redacted
// anew. Without a pending step nothing happens. A skip reason when the frame shows a masked
// field or a post-check refuses the merged text.
std::optional<CaptureSkipReason> finish_ocr(const CaptureDeps& deps, ForegroundCapture& captured);

// Every line of `a11y` as it is, with the lines of `ocr` that no accessible line covers put in
// after the accessible line matched by the OCR line before them. An OCR line is covered when
// one accessible line holds three quarters of its words (its last word may be cut short, as
// at a window's edge); a text cursor read as "|" at either end of a line is no text, and
// lines without a letter or digit are noise.
std::string merge_ocr_lines(std::string_view a11y, std::string_view ocr);

// True when the window's owner answers within 50 ms.
bool is_window_responsive(platform::DesktopPort& desktop, platform::WindowId window);

// `base` with the trimmed lines of `extra` it does not already contain, in order, once each.
std::string append_missing_lines(std::string_view base, std::string_view extra);

// True when four masking characters follow one another, white space between them allowed.
bool has_mask_glyph_run(std::string_view text);

}  // namespace vantlecor::capture

// One capture tick's read of the foreground window, turned into the capture loop's currency:
// a screen-capture content item (or none when the capture was skipped) with its sorted
// metadata, and the grabbed frame left in the source's `last_frame` for the screenshot store.
// The call blocks: the capture loop runs it on a blocking worker thread under its own time
// limit, and the source is borrowed by one call at a time.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "capture/pipeline.h"
#include "storage/content_items.h"

namespace vantlecor::screenshots {

// A captured window whose OCR step is still to run: its record and its content item as
// accessibility read it (id and timestamp of the capture).
struct PendingScreenOcr {
  capture::ForegroundCapture captured;
  storage::ContentItem item;
};

// The capture loop's settings for its captures, and the frame and pending OCR of the last one.
struct ScreenCaptureSource {
  std::vector<std::string> excluded_apps;
  std::vector<std::string> excluded_domains;
  bool skeleton_only = false;        // the tick's depth is Skeleton
  bool ocr_allowed = false;          // the setting ocr_enabled
  bool screenshots_enabled = false;  // screenshot_capture.enabled: keep the frame
  bool defer_ocr = false;            // leave OCR in `pending_ocr` instead of running it
  std::shared_ptr<const capture::WindowFrame> last_frame;
  std::optional<PendingScreenOcr> pending_ocr;
  // The application whose window the capture skipped as a private window or an excluded site:
  // its title must not be kept anywhere (emptied first, like last_frame).
  std::optional<std::string> withheld_title_app;
};

// Captures the foreground window: an empty list when the capture was skipped, one item when
// it was captured, the error of reading the foreground window or of the capture otherwise.
// `last_frame` and `pending_ocr` are emptied first; `last_frame` then holds the frame of a
// captured window that kept one. With `defer_ocr`, a capture whose OCR step is still to run
// returns no item: it waits in `pending_ocr` for `finish_screen_ocr`.
base::Result<std::vector<storage::ContentItem>> capture_screen_content(ScreenCaptureSource& source,
                                                                       const capture::CaptureDeps& deps);

// Runs a pending OCR step and gives the item with the merged text, its counts and its text
// source; none when the frame or the merged text made the capture a skip. Blocking.
std::optional<storage::ContentItem> finish_screen_ocr(PendingScreenOcr pending, const capture::CaptureDeps& deps);

// The content item of a captured window: "screen:{app}:{millis}" from one reading of the
// clock, the timestamp from a second reading, and the metadata (latency, the eleven
// redaction counts, the address's host, the text's source).
storage::ContentItem screen_capture_item(capture::ForegroundCapture captured, const base::Clock& clock);

}  // namespace vantlecor::screenshots

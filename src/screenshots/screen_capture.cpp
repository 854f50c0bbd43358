#include "screenshots/screen_capture.h"

#include <chrono>
#include <exception>
#include <utility>
#include <variant>

#include "base/log.h"
#include "capture/foreground.h"
#include "capture/privacy/address.h"

namespace vantlecor::screenshots {

namespace {

base::Json sc_redaction_counts(const capture::RedactionCounts& c) {
  return base::Json{{"cc", c.cc},
                    {"ssn", c.ssn},
                    {"jwt", c.jwt},
                    {"token", c.token},
                    {"bearer", c.bearer},
                    {"key", c.key},
                    {"pw_fields", c.pw_fields},
                    {"password", c.password},
                    {"crypto", c.crypto},
                    {"bank_id", c.bank_id},
                    {"gov_id", c.gov_id}};
}

base::Result<capture::CaptureOutcome> sc_run_capture(const ScreenCaptureSource& source,
                                                     const capture::CaptureDeps& deps) {
  auto window = VTRY(capture::capture_foreground_info(deps.desktop));
  const config::PrivacyControlsConfig privacy{source.excluded_apps, source.excluded_domains};
  const capture::CaptureOptions options{
      capture::PasswordScanProfile::Ambient, false,
      source.skeleton_only ? capture::CaptureDepth::Skeleton : capture::CaptureDepth::Full, source.ocr_allowed,
      source.screenshots_enabled, source.defer_ocr};
  return capture::capture_foreground(deps, std::move(window), privacy, options);
}

}  // namespace

storage::ContentItem screen_capture_item(capture::ForegroundCapture captured, const base::Clock& clock) {
  storage::ContentItem item;
  item.source_type = storage::SourceType::ScreenCapture;
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
  item.source_id = "screen:" + captured.app_name + ":" + std::to_string(millis);
  base::Json domain = nullptr;
  if (captured.url) {
    if (auto host = capture::privacy::url_host(*captured.url)) domain = std::string(*host);
  }
  item.timestamp = clock.now();
  item.source_metadata = base::Json{{"latency_ms", captured.total_ms},
                                    {"redaction_counts", sc_redaction_counts(captured.redaction_counts)},
                                    {"domain", std::move(domain)},
                                    {"text_source", captured.text_source == capture::TextSource::Ocr ? "ocr" : "a11y"}};
  item.app_name = std::move(captured.app_name);
  item.title = std::move(captured.window_title);
  item.text_content = std::move(captured.text);
  return item;
}

std::optional<storage::ContentItem> finish_screen_ocr(PendingScreenOcr pending, const capture::CaptureDeps& deps) {
  if (capture::finish_ocr(deps, pending.captured)) return std::nullopt;
  storage::ContentItem& item = pending.item;
  item.text_content = std::move(pending.captured.text);
  item.source_metadata["redaction_counts"] = sc_redaction_counts(pending.captured.redaction_counts);
  item.source_metadata["text_source"] = pending.captured.text_source == capture::TextSource::Ocr ? "ocr" : "a11y";
  return std::move(item);
}

base::Result<std::vector<storage::ContentItem>> capture_screen_content(ScreenCaptureSource& source,
                                                                       const capture::CaptureDeps& deps) {
  source.last_frame.reset();
  source.pending_ocr.reset();
  source.withheld_title_app.reset();
  // An application without an active window at a tick is nothing to capture, not a failure.
  const auto front = deps.desktop.foreground_window();
  if (!front || *front == platform::kNoWindow) {
    log::debug("capture::trace", "capture: no foreground window \u2014 nothing to capture");
    return std::vector<storage::ContentItem>{};
  }
  base::Result<capture::CaptureOutcome> outcome = base::fail("capture task failed");
  try {
    outcome = sc_run_capture(source, deps);
  } catch (const std::exception& e) {
    return base::fail(std::string("capture task failed: ") + e.what());
  }
  if (!outcome) return base::fail(std::move(outcome).error());
  if (auto* failed = std::get_if<capture::CaptureFailed>(&*outcome)) return base::fail(std::move(failed->error));
  if (const auto* skipped = std::get_if<capture::CaptureSkipped>(&*outcome)) {
    if (std::holds_alternative<capture::skip::PrivateBrowsing>(skipped->reason) ||
        std::holds_alternative<capture::skip::ExcludedDomain>(skipped->reason)) {
      source.withheld_title_app = skipped->app_name;
    }
    return std::vector<storage::ContentItem>{};
  }
  auto& captured = std::get<capture::ForegroundCapture>(*outcome);
  source.last_frame = std::move(captured.frame);
  captured.frame.reset();
  std::vector<storage::ContentItem> items;
  if (captured.pending_ocr) {
    storage::ContentItem item = screen_capture_item(captured, deps.clock);
    source.pending_ocr = PendingScreenOcr{std::move(captured), std::move(item)};
    return items;
  }
  items.push_back(screen_capture_item(std::move(captured), deps.clock));
  return items;
}

}  // namespace vantlecor::screenshots

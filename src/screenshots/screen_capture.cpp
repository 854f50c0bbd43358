#include "screenshots/screen_capture.h"

#include <chrono>
#include <exception>
#include <utility>
#include <variant>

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
      source.screenshots_enabled};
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

base::Result<std::vector<storage::ContentItem>> capture_screen_content(ScreenCaptureSource& source,
                                                                       const capture::CaptureDeps& deps) {
  source.last_frame.reset();
  source.withheld_title_app.reset();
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
  if (captured.frame) {
    source.last_frame = std::make_shared<const capture::WindowFrame>(std::move(*captured.frame));
    captured.frame.reset();
  }
  std::vector<storage::ContentItem> items;
  items.push_back(screen_capture_item(std::move(captured), deps.clock));
  return items;
}

}  // namespace vantlecor::screenshots

#include "capture/uia/uia_capture.h"

#include "base/log.h"
#include "base/text.h"
#include "capture/browser_url.h"
#include "capture/ia2/focus_anchored.h"
#include "capture/ia2/ia2_reader.h"
#include "capture/uia/bulk_names.h"
#include "capture/uia/masked_fields.h"

namespace vantlecor::capture::uia {
namespace {

constexpr std::string_view kUcTraceTarget = "capture::trace";
constexpr std::string_view kUcIa2Target = "capture::ia2";

std::int64_t uc_ms(std::chrono::nanoseconds d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

UiaReadResult uc_result(const ReaderDeps& deps, base::SteadyTime start, std::string text, CaptureStrategy strategy) {
  UiaReadResult result;
  result.text = std::move(text);
  result.elapsed = deps.clock.steady_now() - start;
  result.nodes = 1;
  result.strategy = strategy;
  return result;
}

// The depth-first read of the page's accessible objects, without focus.
base::Result<std::string> uc_ia2_read(const ReaderDeps& deps, platform::AccessibilityTree& automation,
                                      platform::WindowId render_widget) {
  ia2::Ia2WalkState state;
  state.start = deps.clock.steady_now();
  auto client = automation.accessible_object_from_window(render_widget);
  if (!client) return base::fail(ia2::accessible_object_error(client.error()));
  if (!*client) return base::fail("AccessibleObjectFromWindow returned null");
  ia2::ia2_walk(**client, state, 0, deps.clock);
  log::debug(kUcIa2Target, "ia2 walk complete",
             {log::display("nodes", state.nodes), log::display("text_len", state.text.size()),
              log::display("elapsed_ms", uc_ms(deps.clock.steady_now() - state.start))});
  return std::move(state.text);
}

// The focused region with its skim; none when the caller falls back to the bulk read.
std::optional<UiaReadResult> uc_focused_read(const ReaderDeps& deps, platform::AccessibilityTree& automation,
                                             platform::WindowId render_widget, std::string_view app,
                                             base::SteadyTime start) {
  auto region = ia2::focus_anchored_region(automation, render_widget, deps.clock);
  if (!region) {
    log::debug(kUcTraceTarget, "focus-anchored IA2 errored; falling back to bulk-Name",
               {log::text("app", std::string(app)), log::text("error", region.error().message)});
    return std::nullopt;
  }
  if (!*region) {
    log::debug(kUcTraceTarget, "focus-anchored IA2 region absent/thin; falling back to bulk-Name",
               {log::text("app", std::string(app))});
    return std::nullopt;
  }
  auto skim = page_skim(deps, automation, render_widget, start);
  UiaReadResult result = uc_result(deps, start, std::move(**region), CaptureStrategy::Ia2Focused);
  result.page_skim = std::move(skim);
  return result;
}

UiaReadResult uc_chromium_read(const ReaderDeps& deps, platform::AccessibilityTree& automation,
                               platform::WindowId render_widget, std::string_view app, bool on_demand,
                               base::SteadyTime start) {
  if (on_demand) {
    if (auto focused = uc_focused_read(deps, automation, render_widget, app, start)) return std::move(*focused);
  }
  auto bulk = read_bulk_names(automation, render_widget);
  if (!bulk) {
    log::debug(kUcTraceTarget, "bulk-Name errored; falling back to IA2 DFS",
               {log::text("app", std::string(app)), log::text("error", bulk.error().message)});
  } else if (base::char_count(*bulk) >= kBulkNamesMinChars) {
    return uc_result(deps, start, neutralize_cursor_markers(*bulk), CaptureStrategy::BulkName);
  } else {
    log::debug(kUcTraceTarget, "bulk-Name returned little; falling back to IA2 DFS",
               {log::text("app", std::string(app))});
  }
  auto text = uc_ia2_read(deps, automation, render_widget);
  if (!text) {
    log::warn(kUcTraceTarget, "IA2 capture failed; gating off (UIA fallback would freeze Chromium)",
              {log::text("app", std::string(app)), log::text("error", text.error().message)});
    UiaReadResult gated = uc_result(deps, start, {}, CaptureStrategy::ChromiumGated);
    gated.nodes = 0;
    return gated;
  }
  if (text->empty()) {
    log::debug(kUcTraceTarget, "IA2 returned empty; gating off rather than fall through to UIA",
               {log::text("app", std::string(app))});
    return uc_result(deps, start, {}, CaptureStrategy::ChromiumGated);
  }
  return uc_result(deps, start, neutralize_cursor_markers(*text), CaptureStrategy::Ia2Text);
}

// The windowless host's Document text when it is long enough; none to fall through.
std::optional<UiaReadResult> uc_webview_read(const ReaderDeps& deps, platform::AccessibilityTree& automation,
                                             platform::WindowId window, std::string_view app, base::SteadyTime start) {
  auto text = read_windowless_webview2_document(automation, window);
  if (!text) {
    log::debug(kUcTraceTarget, "windowless-WebView2: Document read failed; falling through",
               {log::text("app", std::string(app)), log::text("error", text.error().message)});
    return std::nullopt;
  }
  if (base::char_count(*text) < kBulkNamesMinChars) {
    log::debug(kUcTraceTarget, "windowless-WebView2: Document read returned little; falling through",
               {log::text("app", std::string(app))});
    return std::nullopt;
  }
  return uc_result(deps, start, neutralize_cursor_markers(*text), CaptureStrategy::Webview2Document);
}

}  // namespace

base::Result<UiaReadResult> uia_capture(const ReaderDeps& deps, platform::AccessibilityTree& automation,
                                        platform::WindowId window, std::string_view app_name, bool on_demand) {
  const base::SteadyTime start = deps.clock.steady_now();
  reset_masked_fields_seen();
  if (const auto render = find_render_widget_child(deps.desktop, window)) {
    return uc_chromium_read(deps, automation, *render, app_name, on_demand, start);
  }
  if (has_chromium_widget_child(deps.desktop, window)) {
    if (auto read = uc_webview_read(deps, automation, window, app_name, start)) return std::move(*read);
  }
  return general_uia_read(deps, GeneralRead{automation, window, app_name, on_demand, start});
}

std::optional<std::string> page_skim(const ReaderDeps& deps, platform::AccessibilityTree& automation,
                                     platform::WindowId render_widget, base::SteadyTime capture_start) {
  const auto passed = deps.clock.steady_now() - capture_start;
  if (passed > kPageSkimGuard) {
    log::debug(kUcTraceTarget, "page skim skipped \u2014 focused walk consumed the time guard",
               {log::display("elapsed_ms", uc_ms(passed))});
    return std::nullopt;
  }
  const base::SteadyTime skim_start = deps.clock.steady_now();
  auto bulk = read_bulk_names(automation, render_widget);
  if (!bulk) {
    log::debug(kUcTraceTarget, "page skim errored \u2014 drafting continues without it",
               {log::text("error", bulk.error().message)});
    return std::nullopt;
  }
  const std::string neutral = neutralize_cursor_markers(*bulk);
  const std::string_view trimmed = base::trim_unicode(neutral);
  if (base::char_count(trimmed) < kPageSkimMinChars) return std::nullopt;
  std::string skim(base::first_chars(trimmed, kPageSkimMaxChars));
  log::info(kUcTraceTarget, "phase=page_skim",
            {log::display("skim_chars", base::char_count(skim)),
             log::display("elapsed_ms", uc_ms(deps.clock.steady_now() - skim_start))});
  return skim;
}

base::Result<std::string> read_windowless_webview2_document(platform::AccessibilityTree& automation,
                                                            platform::WindowId window) {
  auto root = automation.element_from_window(window);
  if (!root) return base::fail("element_from_handle: " + root.error().message);
  const auto is_document = platform::Condition::equals(platform::Property::ControlType,
                                                       static_cast<std::int32_t>(platform::ControlType::Document));
  auto document = automation.find_first(*root, platform::TreeScope::Descendants, is_document);
  if (!document) return base::fail("find_first(Document): " + document.error().message);
  if (!*document) return base::fail("find_first(Document): no Document element");
  auto cache = automation.cache_request(
      {platform::Property::Name, platform::Property::IsPassword, platform::Property::ControlType});
  if (!cache) return base::fail("create_cache_request: " + cache.error().message);
  const auto all = platform::Condition::always();
  auto elements = automation.find_all(**document, platform::TreeScope::Subtree, all, &*cache);
  if (!elements) return base::fail("find_all_build_cache(Document subtree): " + elements.error().message);
  std::optional<SkippedRange> skip;
  if (const auto list = locate_conversation_list(*elements)) {
    skip = subtree_index_span(automation, *elements, *list, all, *cache);
  }
  return keep_text_tail(join_cached_names(*elements, skip));
}

}  // namespace vantlecor::capture::uia

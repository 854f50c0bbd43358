#include "capture/pipeline.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <expected>
#include <memory>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/text.h"
#include "capture/automation_slot.h"
#include "capture/browser_url.h"
#include "capture/privacy/app_names.h"
#include "capture/privacy/gates.h"
#include "capture/privacy/password_field.h"
#include "capture/privacy/redact.h"
#include "capture/scintilla.h"
#include "capture/uia/focused_field.h"
#include "capture/uia/selection_probe.h"
#include "capture/uia/tree_read.h"
#include "capture/uia/uia_capture.h"

namespace vantlecor::capture {

namespace {

constexpr std::string_view kPipeTrace = "capture::trace";
constexpr std::string_view kPipeModule = "vantlecor_desktop_lib::capture";
constexpr std::string_view kPipeRedact = "privacy::redact";

std::uint64_t pipe_whole_ms(std::chrono::nanoseconds d) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// One capture's progress: the window, the clock started at step 1 and the skip helpers. Lives
// on the stack of one call, on the caller's thread.
class CaptureRun {
 public:
  CaptureRun(const CaptureDeps& deps, ForegroundWindowInfo window)
      : deps_(deps), window_(std::move(window)), start_(deps.clock.steady_now()) {}

  const std::string& app() const { return window_.app_name; }
  const ForegroundWindowInfo& window() const { return window_; }
  std::uint64_t elapsed_ms() const { return base::whole_ms_since(deps_.clock, start_); }

  CaptureOutcome skip(CaptureSkipReason reason) const {
    return CaptureSkipped{window_.app_name, window_.title, std::move(reason), elapsed_ms()};
  }
  CaptureOutcome log_and_skip(CaptureSkipReason reason) const {
    log::info(kPipeModule, "[SKIPPED: " + display(reason) + "]");
    return skip(std::move(reason));
  }

 private:
  const CaptureDeps& deps_;
  ForegroundWindowInfo window_;
  base::SteadyTime start_;
};

// Step 5: the window's root element, tried once more after 40 ms.
base::Result<platform::ElementRef> pipe_root_element(const CaptureDeps& deps, platform::AccessibilityTree& automation,
                                                     const CaptureRun& run) {
  auto first = automation.element_from_window(run.window().hwnd);
  if (first) return first;
  deps.clock.sleep_for(kElementRetryDelay);
  auto second = automation.element_from_window(run.window().hwnd);
  if (second) {
    log::info(kPipeTrace, "phase=uia_init element_from_handle recovered on retry", {log::text("app", run.app())});
    return second;
  }
  log::warn(kPipeTrace, "phase=uia_init element_from_handle failed (after retry)",
            {log::text("app", run.app()), log::text("first_error", first.error().chain()),
             log::text("error", second.error().chain())});
  return base::fail("element_from_handle: " + second.error().chain());
}

// Step 6: the address of a browser window.
std::optional<std::string> pipe_url_peek(const CaptureDeps& deps, platform::AccessibilityTree& automation,
                                         const CaptureRun& run) {
  const base::SteadyTime step = deps.clock.steady_now();
  const bool is_browser = privacy::is_browser_app(run.app());
  std::optional<std::string> url;
  if (is_browser) url = browser_url_walk(automation, deps.desktop, run.window().hwnd, deps.clock);
  log::info(kPipeTrace, "phase=url_peek",
            {log::text("app", run.app()), log::display("elapsed_ms", base::whole_ms_since(deps.clock, step)),
             log::display("url_found", url.has_value()),
             log::display("source", display(url ? UrlSource::Cold : UrlSource::Miss)),
             log::display("is_browser", is_browser)});
  return url;
}

// Step 8: the skeleton read, left out of full captures of Chromium windows; none on failure.
std::optional<UiaReadResult> pipe_skeleton(const uia::ReaderDeps& readers, const CaptureRun& run,
                                           const platform::ElementRef& root, CaptureDepth depth,
                                           const WindowClassFacts& facts) {
  if (depth == CaptureDepth::Full && (facts.has_render_widget || facts.chromium_gated)) return std::nullopt;
  const base::SteadyTime step = readers.clock.steady_now();
  auto read = uia::skeleton_read(readers, root, run.window().hwnd);
  if (!read) {
    log::warn(kPipeTrace, "phase=skeleton failed",
              {log::text("app", run.app()), log::text("error", read.error().chain())});
    return std::nullopt;
  }
  log::info(
      kPipeTrace, "phase=skeleton",
      {log::text("app", run.app()), log::display("nodes", read->nodes), log::display("text_len", read->text.size()),
       log::display("elapsed_ms", base::whole_ms_since(readers.clock, step))});
  return std::move(*read);
}

// Step 9: the primary read (the skeleton itself at depth Skeleton, which then is no separate
// skeleton any more), or the outcome that ends the capture.
std::expected<UiaReadResult, CaptureOutcome> pipe_primary(const uia::ReaderDeps& readers,
                                                          platform::AccessibilityTree& tree, const CaptureRun& run,
                                                          std::optional<UiaReadResult>& skeleton,
                                                          const CaptureOptions& options) {
  if (options.depth == CaptureDepth::Skeleton) {
    if (!skeleton) return std::unexpected(run.skip(skip::ExtractionError{"skeleton read failed"}));
    UiaReadResult primary = std::move(*skeleton);
    skeleton.reset();
    return primary;
  }
  const base::SteadyTime step = readers.clock.steady_now();
  auto read = uia::uia_capture(readers, tree, run.window().hwnd, run.app(), options.on_demand);
  if (!read) return std::unexpected(CaptureOutcome(CaptureFailed{std::move(read).error()}));
  log::info(kPipeTrace, "phase=uia_capture",
            {log::text("app", run.app()), log::display("strategy", text_name(read->strategy)),
             log::display("nodes", read->nodes), log::display("text_len", read->text.size()),
             log::display("elapsed_ms", base::whole_ms_since(readers.clock, step))});
  return std::move(*read);
}

// Step 14: the window's pixels when OCR or the caller wants them; none when the grab fails.
std::optional<WindowFrame> pipe_frame(const CaptureDeps& deps, const CaptureRun& run, const CaptureOptions& options) {
  if (!options.ocr_enabled && !options.keep_frame) return std::nullopt;
  auto grabbed = deps.grabber.capture_window(run.window().hwnd);
  if (!grabbed) {
    log::debug(kPipeTrace, "phase=frame_grab failed — no OCR, no stored frame",
               {log::text("app", run.app()), log::text("error", grabbed.error().chain())});
    return std::nullopt;
  }
  return std::move(*grabbed);
}

// Step 18: the selection, probed only when `probe` holds and the window still answers.
std::optional<uia::ProbedSelection> pipe_selection(const CaptureDeps& deps, const CaptureRun& run,
                                                   platform::AccessibilityTree& tree, const platform::ElementRef& root,
                                                   PasswordScanProfile profile, bool probe) {
  const base::SteadyTime step = deps.clock.steady_now();
  std::optional<uia::ProbedSelection> selection;
  if (probe && is_window_responsive(deps.desktop, run.window().hwnd)) {
    selection = uia::probe_selection(tree, root, profile, deps.clock);
  }
  log::info(
      kPipeTrace, "phase=selection_probe",
      {log::text("app", run.app()), log::display("elapsed_ms", base::whole_ms_since(deps.clock, step)),
       log::display("present", selection.has_value()), log::display("len", selection ? selection->text.size() : 0),
       log::display("in_focused_field", selection ? selection->in_focused_field : true)});
  return selection;
}

// Step 20: the focused field's description, probed like the selection.
std::optional<std::string> pipe_focused_field(const CaptureDeps& deps, const CaptureRun& run,
                                              platform::AccessibilityTree& tree, bool probe) {
  const base::SteadyTime step = deps.clock.steady_now();
  std::optional<std::string> focused;
  if (probe && is_window_responsive(deps.desktop, run.window().hwnd)) {
    focused = uia::describe_focused_field(tree, deps.desktop, run.window().hwnd, deps.clock);
  }
  log::info(kPipeTrace, "phase=focused_field",
            {log::text("app", run.app()), log::display("elapsed_ms", base::whole_ms_since(deps.clock, step)),
             log::display("present", focused.has_value())});
  return focused;
}

// Step 19: the record's text, selection and page skim, redacted, with the counts of all three
// and the read's masked fields.
ForegroundCapture pipe_redacted(std::string_view text, const UiaReadResult& primary,
                                const std::optional<uia::ProbedSelection>& selection) {
  ForegroundCapture captured;
  privacy::RedactionResult redacted = privacy::redact_secrets(text);
  captured.text = std::move(redacted.text);
  RedactionCounts& counts = captured.redaction_counts;
  counts = redacted.counts;
  RedactionCounts masked;
  masked.pw_fields = primary.masked_fields;
  counts += masked;  // saturating
  if (selection) {
    captured.selection = privacy::redact_and_tally(selection->text, counts);
    captured.selection_in_focused_field = selection->in_focused_field;
  }
  if (primary.page_skim) captured.page_skim = privacy::redact_and_tally(*primary.page_skim, counts);
  return captured;
}

std::string pipe_skip_field(const std::optional<CaptureSkipReason>& reason) {
  return reason ? display(*reason) : std::string();
}

// Step 10: the primary text with the window's editor documents.
std::string pipe_with_editor_text(const CaptureDeps& deps, const CaptureRun& run, std::string primary, bool on_demand) {
  std::optional<std::string> editor = read_scintilla_text(deps.desktop, deps.clock, run.window().hwnd, on_demand);
  if (!editor) return primary;
  std::string sci = neutralize_cursor_markers(*editor);
  if (primary.empty()) {
    log::info(kPipeTrace, "phase=scintilla_only",
              {log::text("app", run.app()), log::display("uia_len", 0), log::display("sci_len", sci.size())});
    return sci;
  }
  log::info(
      kPipeTrace, "phase=scintilla_supplement",
      {log::text("app", run.app()), log::display("uia_len", primary.size()), log::display("sci_len", sci.size())});
  return primary + "\n\n" + sci;
}

// Step 13's decision.
std::optional<CaptureSkipReason> pipe_password_reason(const CaptureDeps& deps, platform::AccessibilityTree& automation,
                                                      const std::optional<UiaReadResult>& skeleton,
                                                      const UiaReadResult& primary, PasswordScanProfile profile,
                                                      const CaptureGateContext& context) {
  if (skeleton && skeleton->masked_fields != 0) return skip::PasswordFieldDetected{};
  if (primary.password_checked) {
    if (primary.masked_fields != 0) return skip::PasswordFieldDetected{};
    return std::nullopt;
  }
  privacy::PasswordFieldGate gate(&automation, password_scan_budget(profile), deps.clock);
  return gate.check(context);
}

// Steps 14 to 16's OCR: replaces `text` by the frame's text when it reads; a masked field on
// screen is a skip reason.
struct PipeOcrResult {
  std::optional<CaptureSkipReason> skip;
  bool used = false;
};
PipeOcrResult pipe_run_ocr(const CaptureDeps& deps, const CaptureRun& run, const WindowFrame& frame,
                           std::string& text) {
  const base::SteadyTime step = deps.clock.steady_now();
  auto ocr = deps.ocr->ocr_with_language_switch(frame, run.app());
  if (!ocr) {
    log::debug(kPipeTrace, "phase=ocr failed — keeping accessibility capture",
               {log::text("app", run.app()), log::text("error", ocr.error().chain())});
    return {};
  }
  if (!*ocr) return {};
  if (base::trim_unicode(**ocr).empty()) {
    log::debug(kPipeTrace, "phase=ocr produced no text — keeping accessibility capture", {log::text("app", run.app())});
    return {};
  }
  if (has_mask_glyph_run(**ocr)) {
    log::info(kPipeTrace, "phase=ocr skipped=mask_glyphs",
              {log::text("app", run.app()), log::display("elapsed_ms", base::whole_ms_since(deps.clock, step))});
    return {skip::PasswordFieldDetected{}, false};
  }
  log::info(kPipeTrace, "phase=ocr",
            {log::text("app", run.app()), log::display("elapsed_ms", base::whole_ms_since(deps.clock, step)),
             log::display("a11y_len", text.size()), log::display("ocr_len", (*ocr)->size())});
  text = neutralize_cursor_markers(**ocr);
  return {std::nullopt, true};
}

std::uint64_t pipe_counts_sum(const RedactionCounts& c) {
  return std::uint64_t{c.cc} + c.ssn + c.jwt + c.token + c.bearer + c.key + c.pw_fields + c.password + c.crypto +
         c.bank_id + c.gov_id;
}

void pipe_log_redaction(const CaptureRun& run, const RedactionCounts& c) {
  if (pipe_counts_sum(c) == 0) return;
  log::info(kPipeRedact, "redacted secrets from screen capture",
            {log::text("app", run.app()), log::display("cc", c.cc), log::display("ssn", c.ssn),
             log::display("jwt", c.jwt), log::display("token", c.token), log::display("bearer", c.bearer),
             log::display("key", c.key), log::display("pw_fields", c.pw_fields), log::display("password", c.password)});
}

}  // namespace

bool is_window_responsive(platform::DesktopPort& desktop, platform::WindowId window) {
  return desktop.answers_within(window, kResponsiveBudget);
}

CaptureOutcome capture_foreground(const CaptureDeps& deps, ForegroundWindowInfo window_info,
                                  const config::PrivacyControlsConfig& privacy, const CaptureOptions& options) {
  // Step 1. The title's length, not the title: what the user has open stays out of the log.
  CaptureRun run(deps, std::move(window_info));
  const platform::WindowId hwnd = run.window().hwnd;
  log::info(kPipeTrace, "phase=foreground",
            {log::text("app", run.app()), log::display("title_len", run.window().title.size()),
             log::display("elapsed_ms", 0)});

  // Step 2.
  if (privacy::is_app_excluded(privacy.excluded_apps, run.app()) || privacy::is_forced_excluded_app(run.app())) {
    log::info(kPipeTrace, "phase=skipped reason=excluded_app",
              {log::text("app", run.app()), log::display("elapsed_ms", run.elapsed_ms())});
    return run.skip(skip::ExcludedApp{run.app()});
  }

  // Step 3.
  base::SteadyTime step = deps.clock.steady_now();
  if (!is_window_responsive(deps.desktop, hwnd)) {
    log::info(kPipeTrace, "phase=skipped reason=target_unresponsive",
              {log::text("app", run.app()), log::display("elapsed_ms", base::whole_ms_since(deps.clock, step))});
    return run.skip(skip::TargetUnresponsive{static_cast<std::uint64_t>(kResponsiveBudget.count())});
  }

  // Steps 4 and 5.
  step = deps.clock.steady_now();
  auto automation = uia_automation_for_thread(deps.service);
  if (!automation) {
    log::warn(kPipeTrace, "phase=uia_init failed (UiaUnavailable)", {log::text("app", run.app())});
    return run.skip(skip::UiaUnavailable{});
  }
  platform::AccessibilityTree& tree = **automation;
  auto root = pipe_root_element(deps, tree, run);
  if (!root) return run.skip(skip::ExtractionError{root.error().message});
  log::info(kPipeTrace, "phase=uia_init",
            {log::text("app", run.app()), log::display("elapsed_ms", base::whole_ms_since(deps.clock, step))});

  // Step 6.
  const std::optional<std::string> url = pipe_url_peek(deps, tree, run);

  // Step 7.
  step = deps.clock.steady_now();
  const WindowClassFacts facts = probe_window_classes(deps.desktop, hwnd);
  CaptureGateContext context{std::nullopt,
                             url ? std::optional<std::string_view>(*url) : std::nullopt,
                             run.app(),
                             run.window().title,
                             *root,
                             false,
                             facts.has_render_widget,
                             facts.chromium_gated,
                             facts.qt_window};
  const std::optional<CaptureSkipReason> pre = run_gates(privacy::build_pre_check_gates(privacy, deps.own), context);
  log::info(kPipeTrace, "phase=pre_checks",
            {log::text("app", run.app()), log::display("elapsed_ms", base::whole_ms_since(deps.clock, step)),
             log::text("skip", pipe_skip_field(pre))});
  if (pre) return run.log_and_skip(*pre);

  // Step 8.
  const uia::ReaderDeps readers{deps.service, deps.desktop, deps.clock};
  std::optional<UiaReadResult> skeleton = pipe_skeleton(readers, run, *root, options.depth, facts);

  // Step 9.
  auto primary_read = pipe_primary(readers, tree, run, skeleton, options);
  if (!primary_read) return std::move(primary_read).error();
  UiaReadResult primary = std::move(*primary_read);

  // Steps 10 and 11.
  std::string text = pipe_with_editor_text(deps, run, std::move(primary.text), options.on_demand);
  if (skeleton && !skeleton->text.empty()) {
    text = append_missing_lines(text, neutralize_cursor_markers(skeleton->text));
  }

  // Step 12.
  if (primary.timed_out) {
    if (text.empty()) return run.log_and_skip(skip::Timeout{pipe_whole_ms(primary.elapsed), primary.nodes});
    log::info(kPipeTrace, "phase=partial_capture (timed out mid-walk; storing what we got)",
              {log::text("app", run.app()), log::display("elapsed_ms", pipe_whole_ms(primary.elapsed)),
               log::display("nodes", primary.nodes), log::display("text_len", text.size())});
  }

  // Step 13.
  step = deps.clock.steady_now();
  const std::optional<CaptureSkipReason> pw =
      pipe_password_reason(deps, tree, skeleton, primary, options.profile, context);
  log::info(kPipeTrace, "phase=pw_gate",
            {log::text("app", run.app()), log::display("elapsed_ms", base::whole_ms_since(deps.clock, step)),
             log::display("profile", display(options.profile)),
             log::display("source", primary.password_checked ? "walk" : "scan"),
             log::display("masked", primary.masked_fields), log::text("skip", pipe_skip_field(pw))});
  if (pw) return run.log_and_skip(*pw);

  // Steps 14 to 16.
  std::optional<WindowFrame> frame = pipe_frame(deps, run, options);
  TextSource source = TextSource::A11y;
  if (options.ocr_enabled && frame && deps.ocr != nullptr &&
      (text.size() < kOcrBelowBytes || options.depth == CaptureDepth::Skeleton)) {
    const PipeOcrResult ocr = pipe_run_ocr(deps, run, *frame, text);
    if (ocr.skip) return run.skip(*ocr.skip);
    if (ocr.used) source = TextSource::Ocr;
  }
  if (!options.keep_frame) frame.reset();

  // Step 17.
  step = deps.clock.steady_now();
  context.page_text = text;
  context.text_from_ocr = source == TextSource::Ocr;
  const std::optional<CaptureSkipReason> post = run_gates(privacy::build_post_check_gates(deps.own), context);
  log::info(kPipeTrace, "phase=post_checks",
            {log::text("app", run.app()), log::display("elapsed_ms", base::whole_ms_since(deps.clock, step)),
             log::text("skip", pipe_skip_field(post))});
  if (post) return run.log_and_skip(*post);

  const bool probe = options.depth == CaptureDepth::Full && source == TextSource::A11y;

  // Step 18.
  const std::optional<uia::ProbedSelection> selection = pipe_selection(deps, run, tree, *root, options.profile, probe);
  // Step 19: every text the record carries is redacted, the focused field's description too.
  ForegroundCapture captured = pipe_redacted(text, primary, selection);
  RedactionCounts& counts = captured.redaction_counts;

  // Step 20.
  const std::optional<std::string> focused = pipe_focused_field(deps, run, tree, probe);
  if (focused) captured.focused_field = privacy::redact_and_tally(*focused, counts);
  pipe_log_redaction(run, counts);

  // Step 21.
  captured.total_ms = run.elapsed_ms();
  log::info(kPipeTrace, "phase=done",
            {log::text("app", run.app()), log::display("total_ms", captured.total_ms),
             log::display("text_len", captured.text.size()), log::display("depth", display(options.depth)),
             log::display("text_source", text_name(source))});
  captured.app_name = run.window().app_name;
  captured.window_title = run.window().title;
  captured.hwnd = hwnd;
  captured.text_source = source;
  captured.url = url;
  captured.frame = std::move(frame);
  return captured;
}

std::string append_missing_lines(std::string_view base_text, std::string_view extra) {
  std::vector<std::string_view> kept;
  std::size_t pos = 0;
  while (pos < extra.size()) {
    std::size_t end = extra.find('\n', pos);
    if (end == std::string_view::npos) end = extra.size();
    std::string_view line = extra.substr(pos, end - pos);
    pos = end + 1;
    line = base::trim_unicode(line);
    if (line.empty() || base_text.find(line) != std::string_view::npos) continue;
    if (std::find(kept.begin(), kept.end(), line) != kept.end()) continue;
    kept.push_back(line);
  }
  if (kept.empty()) return std::string(base_text);
  std::string joined;
  for (std::string_view line : kept) {
    if (!joined.empty()) joined += '\n';
    joined += line;
  }
  if (base::trim_unicode(base_text).empty()) return joined;
  return std::string(base_text) + "\n" + joined;
}

bool has_mask_glyph_run(std::string_view text) {
  int run = 0;
  std::int32_t i = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, length, c);
    const bool mask = c == 0x2A || c == 0xB7 || c == 0x2022 || c == 0x2027 || c == 0x2219 || c == 0x25CF || c == 0x2B24;
    if (mask) {
      if (run == 3) return true;
      ++run;
    } else if (c < 0 || !u_isUWhiteSpace(c)) {
      run = 0;
    }
  }
  return false;
}

}  // namespace vantlecor::capture

#include "capture/pipeline.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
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

// Step 14: the window's pixels, taken only when OCR will read them or the caller keeps them;
// none when the grab fails.
std::shared_ptr<const WindowFrame> pipe_frame(const CaptureDeps& deps, const CaptureRun& run, bool wanted) {
  if (!wanted) return nullptr;
  auto grabbed = deps.grabber.capture_window(run.window().hwnd);
  if (!grabbed) {
    log::debug(kPipeTrace, "phase=frame_grab failed — no OCR, no stored frame",
               {log::text("app", run.app()), log::text("error", grabbed.error().chain())});
    return nullptr;
  }
  return std::make_shared<const WindowFrame>(std::move(*grabbed));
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
// and the read's masked fields; `other` gets the counts that are not the text's.
ForegroundCapture pipe_redacted(std::string_view text, const UiaReadResult& primary,
                                const std::optional<uia::ProbedSelection>& selection, RedactionCounts& other) {
  ForegroundCapture captured;
  privacy::RedactionResult redacted = privacy::redact_secrets(text);
  captured.text = std::move(redacted.text);
  other.pw_fields = primary.masked_fields;
  if (selection) {
    captured.selection = privacy::redact_and_tally(selection->text, other);
    captured.selection_in_focused_field = selection->in_focused_field;
  }
  if (primary.page_skim) captured.page_skim = privacy::redact_and_tally(*primary.page_skim, other);
  captured.redaction_counts = redacted.counts;
  captured.redaction_counts += other;  // saturating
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

  // Steps 14 to 16: the frame is taken only when OCR will read it or the caller keeps it. OCR
  // itself runs once the record is built (below, or later on the caller's OCR worker).
  const bool ocr_wanted = options.ocr_enabled && deps.ocr != nullptr &&
                          (text.size() < kOcrBelowBytes || options.depth == CaptureDepth::Skeleton);
  std::shared_ptr<const WindowFrame> frame = pipe_frame(deps, run, ocr_wanted || options.keep_frame);
  const bool ocr_pending = ocr_wanted && frame != nullptr;

  // Step 17.
  step = deps.clock.steady_now();
  context.page_text = text;
  const std::optional<CaptureSkipReason> post = run_gates(privacy::build_post_check_gates(deps.own), context);
  log::info(kPipeTrace, "phase=post_checks",
            {log::text("app", run.app()), log::display("elapsed_ms", base::whole_ms_since(deps.clock, step)),
             log::text("skip", pipe_skip_field(post))});
  if (post) return run.log_and_skip(*post);

  // The probes describe what accessibility reads; a window read by OCR gets none.
  const bool probe = options.depth == CaptureDepth::Full && !ocr_pending;

  // Step 18.
  const std::optional<uia::ProbedSelection> selection = pipe_selection(deps, run, tree, *root, options.profile, probe);
  // Step 19: every text the record carries is redacted, the focused field's description too.
  RedactionCounts other;
  ForegroundCapture captured = pipe_redacted(text, primary, selection, other);

  // Step 20.
  const std::optional<std::string> focused = pipe_focused_field(deps, run, tree, probe);
  if (focused) {
    RedactionCounts field;
    captured.focused_field = privacy::redact_and_tally(*focused, field);
    other += field;
    captured.redaction_counts += field;
  }
  pipe_log_redaction(run, captured.redaction_counts);

  captured.app_name = run.window().app_name;
  captured.window_title = run.window().title;
  captured.hwnd = hwnd;
  captured.url = url;
  if (options.keep_frame) captured.frame = frame;
  if (ocr_pending) captured.pending_ocr = PendingOcr{std::move(frame), std::move(text), other};
  if (ocr_pending && !options.defer_ocr) {
    if (std::optional<CaptureSkipReason> reason = finish_ocr(deps, captured)) return run.skip(std::move(*reason));
  }

  // Step 21.
  captured.total_ms = run.elapsed_ms();
  log::info(kPipeTrace, "phase=done",
            {log::text("app", run.app()), log::display("total_ms", captured.total_ms),
             log::display("text_len", captured.text.size()), log::display("depth", display(options.depth)),
             log::display("text_source", text_name(captured.text_source)),
             log::display("ocr_pending", captured.pending_ocr.has_value())});
  return captured;
}

std::optional<CaptureSkipReason> finish_ocr(const CaptureDeps& deps, ForegroundCapture& captured) {
  if (!captured.pending_ocr) return std::nullopt;
  const PendingOcr pending = std::move(*captured.pending_ocr);
  captured.pending_ocr.reset();
  if (deps.ocr == nullptr || !pending.frame) return std::nullopt;
  const std::string& app = captured.app_name;
  const base::SteadyTime step = deps.clock.steady_now();
  auto ocr = deps.ocr->ocr_with_language_switch(*pending.frame, app);
  if (!ocr) {
    log::debug(kPipeTrace, "phase=ocr failed — keeping accessibility capture",
               {log::text("app", app), log::text("error", ocr.error().chain())});
    return std::nullopt;
  }
  if (!*ocr) return std::nullopt;
  if (base::trim_unicode(**ocr).empty()) {
    log::debug(kPipeTrace, "phase=ocr produced no text — keeping accessibility capture", {log::text("app", app)});
    return std::nullopt;
  }
  if (has_mask_glyph_run(**ocr)) {
    log::info(kPipeTrace, "phase=ocr skipped=mask_glyphs",
              {log::text("app", app), log::display("elapsed_ms", base::whole_ms_since(deps.clock, step))});
    return skip::PasswordFieldDetected{};
  }
  std::string merged = merge_ocr_lines(pending.a11y_text, neutralize_cursor_markers(**ocr));
  log::info(kPipeTrace, "phase=ocr",
            {log::text("app", app), log::display("elapsed_ms", base::whole_ms_since(deps.clock, step)),
             log::display("a11y_len", pending.a11y_text.size()), log::display("ocr_len", (*ocr)->size()),
             log::display("merged_len", merged.size())});
  if (merged == pending.a11y_text) return std::nullopt;  // OCR saw nothing accessibility lacked

  // The post-checks again, now on text that OCR added to.
  const CaptureGateContext context{merged, captured.url ? std::optional<std::string_view>(*captured.url) : std::nullopt,
                                   app,    captured.window_title,
                                   nullptr, true};
  if (std::optional<CaptureSkipReason> post = run_gates(privacy::build_post_check_gates(deps.own), context)) {
    log::info(kPipeModule, "[SKIPPED: " + display(*post) + "]");
    return post;
  }
  privacy::RedactionResult redacted = privacy::redact_secrets(merged);
  captured.text = std::move(redacted.text);
  captured.redaction_counts = redacted.counts;
  captured.redaction_counts += pending.other_counts;
  captured.text_source = TextSource::Ocr;
  return std::nullopt;
}

namespace {

// The lines of a text, split at line feeds.
std::vector<std::string_view> ml_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t end = text.find('\n', pos);
    lines.push_back(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    if (end == std::string_view::npos) return lines;
    pos = end + 1;
  }
}

// A line's words for comparison: runs of ASCII letters and digits (lower-cased) and of
// non-ASCII bytes.
std::vector<std::string> ml_words(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  for (const char ch : line) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80 || std::isalnum(c) != 0) {
      word += static_cast<char>(std::tolower(c));
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// An OCR line without the text cursor a recognizer reads as "|" at its start or end (a line
// framed by bars on both sides, as a table row, keeps them).
std::string_view ml_without_caret(std::string_view line) {
  line = base::trim_unicode(line);
  const bool framed = line.size() > 1 && line.front() == '|' && line.back() == '|';
  if (framed) return line;
  while (!line.empty() && line.back() == '|') line = base::trim_unicode(line.substr(0, line.size() - 1));
  while (!line.empty() && line.front() == '|') line = base::trim_unicode(line.substr(1));
  return line;
}

// Whether `a11y` (the words of one accessible line) holds three quarters of `ocr`'s words.
bool ml_covers(const std::vector<std::string>& a11y, const std::vector<std::string>& ocr) {
  std::size_t found = 0;
  for (std::size_t i = 0; i < ocr.size(); ++i) {
    const bool last = i + 1 == ocr.size();
    const bool hit = std::any_of(a11y.begin(), a11y.end(), [&](const std::string& w) {
      return w == ocr[i] || (last && ocr[i].size() >= 2 && w.starts_with(ocr[i]));
    });
    if (hit) ++found;
  }
  return found * 4 >= ocr.size() * 3;
}

}  // namespace

std::string merge_ocr_lines(std::string_view a11y, std::string_view ocr) {
  const std::vector<std::string_view> base_lines = ml_lines(a11y);
  std::vector<std::vector<std::string>> base_words;
  base_words.reserve(base_lines.size());
  for (std::string_view line : base_lines) base_words.push_back(ml_words(line));
  // after[0] goes before the first accessible line, after[i + 1] after line i. Lines before
  // the first covered one wait for it, and go at the end when none is covered.
  std::vector<std::vector<std::string_view>> after(base_lines.size() + 1);
  std::optional<std::size_t> anchor;
  std::vector<std::string_view> leading;
  bool added = false;
  for (std::string_view raw : ml_lines(ocr)) {
    const std::string_view line = ml_without_caret(raw);
    const std::vector<std::string> words = ml_words(line);
    if (words.empty()) continue;
    const auto covering = std::find_if(base_words.begin(), base_words.end(),
                                       [&](const std::vector<std::string>& b) { return ml_covers(b, words); });
    if (covering != base_words.end()) {
      const auto index = static_cast<std::size_t>(covering - base_words.begin());
      if (!anchor) after[index] = std::move(leading);
      anchor = index + 1;
      continue;
    }
    auto& slot = anchor ? after[*anchor] : leading;
    if (std::find(slot.begin(), slot.end(), line) != slot.end()) continue;
    slot.push_back(line);
    added = true;
  }
  if (!added) return std::string(a11y);
  if (!anchor) after.back() = std::move(leading);
  const bool blank = base::trim_unicode(a11y).empty();
  std::vector<std::string_view> out_lines;
  for (std::size_t i = 0; i <= base_lines.size(); ++i) {
    out_lines.insert(out_lines.end(), after[i].begin(), after[i].end());
    if (i < base_lines.size() && !blank) out_lines.push_back(base_lines[i]);
  }
  std::string out;
  for (std::size_t i = 0; i < out_lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += out_lines[i];
  }
  return out;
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

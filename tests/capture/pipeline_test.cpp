// One capture from start to end on the scripted desktop and tree: every step's skip, failure
// and log line, the frame and OCR rules, the probes, and the redaction of every text the
// record carries (the focused field's description included); the line merge and the
// masked-glyph rule as tables.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>
#include <thread>

#include "base/text.h"
#include "capture/pipeline.h"
#include "support/fake_accessibility.h"
#include "support/fake_desktop.h"
#include "support/log_capture.h"

namespace vantlecor::capture::test {
namespace {

using platform::ControlType;
using platform::Property;
using platform::ScreenRect;
using vantlecor::test::FakeA11yCall;
using vantlecor::test::FakeAccessibilityTree;
using vantlecor::test::FakeDesktop;
using vantlecor::test::FakeEditorSetup;
using vantlecor::test::FakeElementSetup;
using vantlecor::test::FakeTextSetup;
using vantlecor::test::FakeWindowSetup;
using vantlecor::test::LogCapture;
using NodeId = FakeAccessibilityTree::NodeId;
using namespace std::chrono_literals;

constexpr std::string_view kTrace = "capture::trace";
// A secret the redaction recognises.
constexpr std::string_view kSecret = "AKIAIOSFODNN7EXAMPLE";

class PlGrabber final : public platform::WindowGrabber {
 public:
  base::Result<WindowFrame> result = WindowFrame{std::vector<std::uint8_t>(4 * 4 * 3, 0x80), 4, 3, std::nullopt};
  int calls = 0;
  base::Result<WindowFrame> capture_window(platform::WindowId) override {
    ++calls;
    return result;
  }
};

class PlOcr final : public FrameOcr {
 public:
  base::Result<std::optional<std::string>> result = std::optional<std::string>("text read from pixels");
  int calls = 0;
  base::Result<std::optional<std::string>> ocr_with_language_switch(const WindowFrame&, std::string_view) override {
    ++calls;
    return result;
  }
};

FakeElementSetup pl_el(ControlType type, std::optional<std::string> name, ScreenRect rect = {10, 10, 200, 30}) {
  return vantlecor::test::fake_element(type, std::move(name), rect);
}

FakeElementSetup pl_password() {
  auto field = pl_el(ControlType::Edit, "Password");
  field.properties[Property::IsPassword] = true;
  field.properties[Property::IsOffscreen] = false;
  return field;
}

// A notepad window whose document shows `text` through its TextPattern, with a focused
// field inside it.
struct PlScreen {
  base::ManualClock clock;
  FakeAccessibilityTree tree{&clock};
  FakeDesktop desktop;
  PlGrabber grabber;
  PlOcr ocr;
  config::PrivacyControlsConfig privacy{{}, {}};
  CaptureOptions options;
  FakeWindowSetup window_setup{.title = "Notes", .pid = 7, .class_name = "Notepad"};
  std::string app = "notepad.exe";
  std::string title = "Notes";
  std::string document = "Meeting notes for Thursday";
  platform::WindowId window = platform::kNoWindow;
  NodeId root = 0;
  NodeId doc = 0;
  std::function<void(PlScreen&)> after_build = [](PlScreen&) {};

  void build() {
    window = desktop.add_window(window_setup);
    desktop.add_process(7, app);
    auto root_setup = pl_el(ControlType::Window, "Main", {0, 0, 800, 600});
    root_setup.properties[Property::NativeWindow] = window;
    root = tree.add_root(window, root_setup);
    auto doc_setup = pl_el(ControlType::Document, std::nullopt, {0, 0, 800, 600});
    doc_setup.text = FakeTextSetup{document, {{0, base::char_count(document)}}, {}, {}};
    doc = tree.add_element(root, doc_setup);
    tree.set_focus(tree.add_element(doc, pl_el(ControlType::Edit, std::nullopt)));
    after_build(*this);
  }
  // On a thread of its own, as the password memo and the automation slot are per thread.
  CaptureOutcome run(FrameOcr* engine) {
    CaptureOutcome outcome;
    std::thread([&] {
      const CaptureDeps deps{tree, desktop, clock, grabber, engine, {}};
      outcome = capture_foreground(deps, ForegroundWindowInfo{app, title, window}, privacy, options);
    }).join();
    return outcome;
  }
  CaptureOutcome run() { return run(&ocr); }
};

std::string pl_kind(const CaptureOutcome& outcome) {
  if (const auto* s = std::get_if<CaptureSkipped>(&outcome)) return display(s->reason);
  if (const auto* f = std::get_if<CaptureFailed>(&outcome)) return "failed: " + f->error.chain();
  return std::get<ForegroundCapture>(outcome).text_source == TextSource::Ocr ? "captured ocr" : "captured a11y";
}

bool pl_logged(const LogCapture& log, std::string_view message) { return log.count(message) > 0; }

TEST(CaptureForeground, EachStepSkipsFailsAndLogs) {
  struct Case {
    const char* label;
    std::function<void(PlScreen&)> setup;
    const char* outcome;
    const char* line;  // a line the step logs ("" none checked)
  };
  const Case cases[] = {
      {"plain window", [](PlScreen&) {}, "captured a11y", "phase=done"},
      {"unresponsive window", [](PlScreen& s) { s.window_setup.answers = false; },
       "TargetUnresponsive (UI thread not pumping within 50ms)", "phase=skipped reason=target_unresponsive"},
      {"automation unavailable", [](PlScreen& s) { s.tree.fail_creation("no accessibility bus"); }, "UiaUnavailable",
       "phase=uia_init failed (UiaUnavailable)"},
      {"pre-check: own process", [](PlScreen& s) { s.app = "vantlecor_desktop"; }, "OwnProcess", "phase=pre_checks"},
      {"pre-check: private browsing", [](PlScreen& s) { s.title = "New Incognito Tab"; },
       "PrivateBrowsing (keyword: \"Incognito\")", "phase=pre_checks"},
      {"skeleton depth without a skeleton",
       [](PlScreen& s) {
         s.options.depth = CaptureDepth::Skeleton;
         s.tree.fail(FakeA11yCall::ContentWalker, "walker refused");
       },
       "ExtractionError: skeleton read failed", "phase=pre_checks"},
      {"full read fails", [](PlScreen& s) { s.tree.fail(FakeA11yCall::ContentWalker, "walker refused"); },
       "failed: walker refused", "phase=skeleton failed"},
      {"password field shown",
       [](PlScreen& s) { s.after_build = [](PlScreen& b) { b.tree.add_element(b.root, pl_password()); }; },
       "PasswordFieldDetected", "phase=pw_gate"},
      {"password field deep below the skeleton: the scan finds it",
       [](PlScreen& s) {
         s.after_build = [](PlScreen& b) {
           NodeId parent = b.doc;
           for (int i = 0; i < 4; ++i) parent = b.tree.add_element(parent, pl_el(ControlType::Group, "g"));
           b.tree.add_element(parent, pl_password());
         };
       },
       "PasswordFieldDetected", "phase=pw_gate"},
      {"own web surface in the text after the read",
       [](PlScreen& s) {
         s.app = "firefox-esr";
         s.document = "open https://api.vantlecor.app/x";
       },
       "", "phase=post_checks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PlScreen s;
    c.setup(s);
    s.build();
    LogCapture log;
    const CaptureOutcome outcome = s.run();
    if (std::string_view(c.outcome).empty()) {
      EXPECT_FALSE(std::holds_alternative<ForegroundCapture>(outcome)) << pl_kind(outcome);
    } else {
      EXPECT_EQ(pl_kind(outcome), c.outcome);
    }
    if (*c.line != '\0') {
      EXPECT_TRUE(pl_logged(log, c.line));
    }
    // The plain log never holds the title, only its length.
    for (const auto& e : log.events()) {
      if (e.message != "phase=foreground") continue;
      EXPECT_EQ(e.fields.count("title"), 0u);
      EXPECT_EQ(e.fields.at("title_len"), std::to_string(s.title.size()));
    }
  }
}

TEST(CaptureForeground, ExcludedApplicationTouchesNothing) {
  for (const char* app : {"notepad.exe", "ditto.exe"}) {
    PlScreen s;
    s.app = app;
    s.privacy.excluded_apps = {"Notepad.exe"};
    s.window_setup.answers = false;  // no probe is sent: exclusion comes first
    s.options.ocr_enabled = true;
    s.build();
    LogCapture log;
    const CaptureOutcome outcome = s.run();
    EXPECT_EQ(pl_kind(outcome), std::string("ExcludedApp (app: ") + app + ")");
    EXPECT_TRUE(pl_logged(log, "phase=skipped reason=excluded_app"));
    EXPECT_EQ(s.tree.calls(FakeA11yCall::CreateInstance) + s.tree.calls(FakeA11yCall::ElementFromWindow), 0);
    EXPECT_EQ(s.grabber.calls, 0);
  }
}

TEST(CaptureForeground, RootElementIsTriedOnceMoreAfterFortyMilliseconds) {
  for (const bool recovers : {true, false}) {
    PlScreen s;
    s.build();
    s.tree.fail(FakeA11yCall::ElementFromWindow, "first failure");
    LogCapture log;
    auto pending = std::async(std::launch::async, [&] { return s.run(); });
    ASSERT_TRUE(s.clock.wait_for_sleepers(1));
    s.tree.fail(FakeA11yCall::ElementFromWindow, recovers ? std::nullopt : std::optional<std::string>("second"));
    s.clock.advance(40ms);
    const CaptureOutcome outcome = pending.get();
    if (recovers) {
      EXPECT_EQ(pl_kind(outcome), "captured a11y");
      EXPECT_TRUE(pl_logged(log, "phase=uia_init element_from_handle recovered on retry"));
    } else {
      EXPECT_EQ(pl_kind(outcome), "ExtractionError: element_from_handle: second");
      EXPECT_TRUE(pl_logged(log, "phase=uia_init element_from_handle failed (after retry)"));
    }
    EXPECT_EQ(s.tree.calls(FakeA11yCall::ElementFromWindow), 2);
  }
}

TEST(CaptureForeground, OcrRunsOnlyBelowThreeHundredBytesAndHonoursMaskedGlyphs) {
  struct Case {
    const char* label;
    std::size_t a11y_bytes;
    std::optional<std::string> ocr_text;
    bool engine;
    bool grab_fails;
    const char* outcome;
    int ocr_calls;
  };
  const std::string bullets = "Password: \u2022\u2022\u2022\u2022";
  const Case cases[] = {
      {"299 bytes: OCR", 299, "words on screen", true, false, "captured ocr", 1},
      {"300 bytes: no OCR", 300, "words on screen", true, false, "captured a11y", 0},
      {"four bullets after a label", 10, bullets, true, false, "PasswordFieldDetected", 1},
      {"bullets split by words", 10, "\u2022\u2022 and \u2022\u2022", true, false, "captured ocr", 1},
      {"OCR gives white space only", 10, " \n ", true, false, "captured a11y", 1},
      {"OCR unavailable", 10, std::nullopt, true, false, "captured a11y", 1},
      {"no engine at all", 10, "words", false, false, "captured a11y", 0},
      {"grab fails", 10, "words", true, true, "captured a11y", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PlScreen s;
    s.document = std::string(c.a11y_bytes, 'a');
    s.window_setup.class_name = "Chrome_WidgetWin_1";  // no skeleton lines join the text
    s.options.ocr_enabled = true;
    s.build();
    s.desktop.add_child(s.window, {.class_name = "Chrome_WidgetWin_0"});
    s.ocr.result = c.ocr_text;
    if (c.grab_fails) s.grabber.result = base::fail("no display to grab from");
    const CaptureOutcome outcome = s.run(c.engine ? &s.ocr : nullptr);
    EXPECT_EQ(pl_kind(outcome), c.outcome);
    EXPECT_EQ(s.ocr.calls, c.ocr_calls);
    // The window is grabbed only for OCR that will run.
    EXPECT_EQ(s.grabber.calls, c.engine && c.a11y_bytes < kOcrBelowBytes ? 1 : 0);
    if (const auto* captured = std::get_if<ForegroundCapture>(&outcome)) {
      EXPECT_FALSE(captured->frame);  // keep_frame is off
      EXPECT_FALSE(captured->pending_ocr);
      // OCR adds its lines to what accessibility read; it never replaces it.
      const std::string expected = captured->text_source == TextSource::Ocr ? s.document + "\n" + *c.ocr_text
                                                                             : s.document;
      EXPECT_EQ(captured->text, expected);
    }
  }
}

TEST(CaptureForeground, KeptFrameAndProbesOnlyForResponsiveAccessibilityCaptures) {
  PlScreen s;
  s.options.keep_frame = true;
  s.build();
  const CaptureOutcome outcome = s.run();
  ASSERT_EQ(pl_kind(outcome), "captured a11y");
  const auto& captured = std::get<ForegroundCapture>(outcome);
  ASSERT_TRUE(captured.frame);
  EXPECT_EQ(captured.frame->width, 4u);
  EXPECT_EQ(s.ocr.calls, 0);  // OCR is off

  // OCR captures, full or skeleton, leave both probes out.
  for (const CaptureDepth depth : {CaptureDepth::Full, CaptureDepth::Skeleton}) {
    PlScreen o;
    o.options.ocr_enabled = true;
    o.options.depth = depth;
    o.build();
    LogCapture log;
    const CaptureOutcome out = o.run();
    ASSERT_EQ(pl_kind(out), "captured ocr");
    for (const auto& e : log.events()) {
      if (e.message == "phase=selection_probe" || e.message == "phase=focused_field") {
        EXPECT_EQ(e.fields.at("present"), "false");
      }
    }
    EXPECT_EQ(o.tree.calls(FakeA11yCall::Selection), 0);
  }
}

// A deferred OCR step leaves the capture's clock: the record comes back with it pending, and
// finishing it later merges, checks and redacts as the inline step does.
TEST(CaptureForeground, DeferredOcrIsFinishedLaterWithTheSameRules) {
  struct Case {
    const char* label;
    std::optional<std::string> ocr_text;
    const char* outcome;  // after finish_ocr: a skip reason or the text source
    const char* text;     // the record's text afterwards ("" unchecked)
  };
  const std::string secret_line = "key " + std::string(kSecret);
  const Case cases[] = {
      {"new line added", "Meeting notes for Thursday\nAgenda: budget", "ocr",
       "Meeting notes for Thursday\nAgenda: budget"},
      {"nothing new", "Meeting notes for Thursday|", "a11y", "Meeting notes for Thursday"},
      {"masked field on screen", "Password \u2022\u2022\u2022\u2022", "PasswordFieldDetected", ""},
      {"OCR unavailable", std::nullopt, "a11y", "Meeting notes for Thursday"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PlScreen s;
    s.options.ocr_enabled = true;
    s.options.keep_frame = true;
    s.options.defer_ocr = true;
    s.build();
    s.ocr.result = c.ocr_text;
    CaptureOutcome outcome = s.run();
    ASSERT_EQ(pl_kind(outcome), "captured a11y");
    auto& captured = std::get<ForegroundCapture>(outcome);
    EXPECT_EQ(s.ocr.calls, 0);
    ASSERT_TRUE(captured.pending_ocr);
    EXPECT_EQ(captured.pending_ocr->frame, captured.frame);  // one grab serves both
    const CaptureDeps deps{s.tree, s.desktop, s.clock, s.grabber, &s.ocr, {}};
    const std::optional<CaptureSkipReason> reason = finish_ocr(deps, captured);
    EXPECT_EQ(s.ocr.calls, 1);
    EXPECT_FALSE(captured.pending_ocr);
    if (reason) {
      EXPECT_EQ(display(*reason), c.outcome);
      continue;
    }
    EXPECT_EQ(text_name(captured.text_source), c.outcome);
    if (*c.text != '\0') {
      EXPECT_EQ(captured.text, c.text);
    }
  }
  // Text that OCR adds is redacted and counted like the rest.
  PlScreen s;
  s.options.ocr_enabled = true;
  s.options.defer_ocr = true;
  s.build();
  s.ocr.result = std::optional<std::string>(secret_line);
  CaptureOutcome outcome = s.run();
  auto& captured = std::get<ForegroundCapture>(outcome);
  const CaptureDeps deps{s.tree, s.desktop, s.clock, s.grabber, &s.ocr, {}};
  ASSERT_FALSE(finish_ocr(deps, captured));
  EXPECT_EQ(captured.text.find(kSecret), std::string::npos) << captured.text;
  EXPECT_NE(captured.text.find("Meeting notes for Thursday"), std::string::npos);
  EXPECT_EQ(captured.redaction_counts.token, 1u);
}

TEST(CaptureForeground, EveryCarriedTextIsRedactedAndTallied) {
  PlScreen s;
  s.document = "key " + std::string(kSecret);
  s.build();
  // The focused field is named with a secret too; its description is redacted and counted.
  auto field = pl_el(ControlType::Edit, "token " + std::string(kSecret));
  s.tree.set_focus(s.tree.add_element(s.doc, field));
  LogCapture log;
  const CaptureOutcome outcome = s.run();
  ASSERT_EQ(pl_kind(outcome), "captured a11y");
  const auto& captured = std::get<ForegroundCapture>(outcome);
  EXPECT_EQ(captured.text.find(kSecret), std::string::npos);
  ASSERT_TRUE(captured.focused_field);
  EXPECT_EQ(captured.focused_field->find(kSecret), std::string::npos);
  EXPECT_EQ(captured.redaction_counts.token, 2u);
  EXPECT_EQ(log.messages("privacy::redact"), std::vector<std::string>{"redacted secrets from screen capture"});
}

// A window whose document offers no TextPattern, so the read walks its children; each step
// of the walk costs 150 ms, so the 500 ms walk runs out of time midway.
TEST(CaptureForeground, TimedOutReadKeepsWhatItGotOrSkips) {
  for (const bool named : {true, false}) {
    SCOPED_TRACE(named ? "with text" : "without text");
    PlScreen s;
    s.after_build = [named](PlScreen& b) {
      const NodeId pane = b.tree.add_element(b.root, pl_el(ControlType::Pane, std::nullopt, {0, 0, 800, 600}));
      for (int i = 0; i < 12; ++i) {
        b.tree.add_element(pane, pl_el(ControlType::Text,
                                       named ? std::optional<std::string>("row " + std::to_string(i)) : std::nullopt,
                                       {10, 10 + 30 * i, 300, 35 + 30 * i}));
      }
      b.tree.set_focus(b.tree.add_element(pane, pl_el(ControlType::Edit, std::nullopt)));
      b.tree.cost(FakeA11yCall::NextSibling, 150ms);
    };
    s.document.clear();
    s.build();
    LogCapture log;
    const CaptureOutcome outcome = s.run();
    if (named) {
      EXPECT_EQ(pl_kind(outcome), "captured a11y");
      EXPECT_TRUE(pl_logged(log, "phase=partial_capture (timed out mid-walk; storing what we got)"));
    } else {
      EXPECT_EQ(pl_kind(outcome).rfind("Timeout", 0), 0u) << pl_kind(outcome);
      EXPECT_TRUE(pl_logged(log, "[SKIPPED: " + pl_kind(outcome) + "]"));
    }
  }
}

// The password gate's sources: the skeleton's masked fields, the full read's own walk, else
// the separate scan; the pw_gate line names the source and the walk's count.
TEST(CaptureForeground, PasswordGateSources) {
  struct Case {
    const char* label;
    bool text_pattern;  // the document offers a TextPattern (no walk)
    int depth;          // levels of groups above the password field
    const char* source;
    const char* masked;
  };
  const Case cases[] = {
      {"skeleton sees a shallow field", true, 0, "scan", "0"},
      {"the walk counts a deep field", false, 4, "walk", "1"},
      {"the scan finds a deep field", true, 4, "scan", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PlScreen s;
    if (!c.text_pattern) s.document.clear();
    s.after_build = [&c](PlScreen& b) {
      NodeId parent = c.text_pattern ? b.doc : b.root;
      for (int i = 0; i < c.depth; ++i) parent = b.tree.add_element(parent, pl_el(ControlType::Group, "g"));
      b.tree.add_element(parent, pl_password());
    };
    s.build();
    LogCapture log;
    EXPECT_EQ(pl_kind(s.run()), "PasswordFieldDetected");
    for (const auto& e : log.events()) {
      if (e.message != "phase=pw_gate") continue;
      EXPECT_EQ(e.fields.at("source"), c.source);
      EXPECT_EQ(e.fields.at("masked"), c.masked);
    }
    EXPECT_EQ(log.count("phase=pw_gate"), 1);
  }
}

TEST(CaptureForeground, EditorTextAndTheSkeletonRule) {
  // An editor control adds its document after a blank line.
  PlScreen s;
  s.after_build = [](PlScreen& b) {
    FakeEditorSetup editor;
    editor.document = "int main() {}";
    editor.length = static_cast<std::int64_t>(editor.document.size());
    b.desktop.add_child(b.window, {.pid = 7, .class_name = "Scintilla", .visible = true, .editor = editor});
  };
  s.build();
  LogCapture log;
  const CaptureOutcome outcome = s.run();
  ASSERT_EQ(pl_kind(outcome), "captured a11y");
  EXPECT_NE(std::get<ForegroundCapture>(outcome).text.find("Meeting notes for Thursday\n\nint main() {}"),
            std::string::npos);
  EXPECT_TRUE(pl_logged(log, "phase=scintilla_supplement"));
  EXPECT_TRUE(pl_logged(log, "phase=skeleton"));

  // A Chromium-gated window leaves the skeleton out of a full capture.
  PlScreen gated;
  gated.window_setup.class_name = "Chrome_WidgetWin_1";
  gated.after_build = [](PlScreen& b) { b.desktop.add_child(b.window, {.class_name = "Chrome_WidgetWin_0"}); };
  gated.build();
  LogCapture gated_log;
  EXPECT_EQ(pl_kind(gated.run()), "captured a11y");
  EXPECT_FALSE(pl_logged(gated_log, "phase=skeleton"));
}

TEST(AppendMissingLines, KeepsNewTrimmedLinesOnce) {
  struct Case {
    const char* base;
    const char* extra;
    const char* expected;
  };
  const Case cases[] = {
      {"a\nb", "b\r\nc\n\nc", "a\nb\nc"}, {"a", "", "a"},   {"  ", " x \ny\n", "x\ny"},
      {"abc", "b\nabc\n", "abc"},         {"", "x\n", "x"},
  };
  for (const Case& c : cases) EXPECT_EQ(append_missing_lines(c.base, c.extra), c.expected) << c.extra;
}

TEST(MergeOcrLines, KeepsEveryAccessibleLineAndAddsUncoveredOcrLinesInReadingOrder) {
  struct Case {
    const char* label;
    const char* a11y;
    const char* ocr;
    const char* merged;
  };
  const Case cases[] = {
      {"nothing new keeps the text byte for byte", "Title\n\nBody text here\n", "Title\nBody text here", "Title\n\nBody text here\n"},
      {"a selected line OCR missed stays", "Harbour log\nFerry departs at noon", "Harbour log", "Harbour log\nFerry departs at noon"},
      {"a line cut at the window's edge is covered",
       "The quarterly report lists harbour traffic and ferry timetables for the coming months",
       "The quarterly report lists harbour traffic and ferry timeta",
       "The quarterly report lists harbour traffic and ferry timetables for the coming months"},
      {"a misread word still counts as covered", "Lighthouse keepers meet on Friday",
       "Lighthouse keepers rneet on Friday", "Lighthouse keepers meet on Friday"},
      {"the text cursor is no text", "Ferry departs at noon", "Ferry departs at noon|\n|\nDock 4 |",
       "Ferry departs at noon\nDock 4"},
      {"a table row keeps its bars; with no line to place it by, it goes last", "Heading", "| Cost | 12 |",
       "Heading\n| Cost | 12 |"},
      {"new lines go where the screen shows them", "Inbox\nArchive",
       "Toolbar\nInbox\nThree unread messages\nArchive\nFooter note",
       "Toolbar\nInbox\nThree unread messages\nArchive\nFooter note"},
      {"noise and repeats are dropped", "Title", "Title\n---\n~~\nNew words\nNew words", "Title\nNew words"},
      {"blank accessible text: the OCR lines alone", " \n", "Quarterly revenue\nLighthouse keepers",
       "Quarterly revenue\nLighthouse keepers"},
  };
  for (const Case& c : cases) EXPECT_EQ(merge_ocr_lines(c.a11y, c.ocr), c.merged) << c.label;
}

TEST(HasMaskGlyphRun, FourMaskCharactersWithWhiteSpaceBetween) {
  struct Case {
    const char* text;
    bool masked;
  };
  const Case cases[] = {
      {"****", true},
      {"***", false},
      {"\u2022\u2022\u2022", false},
      {"PIN: \u25CF \u25CF\u3000\u25CF\u00A0\u25CF", true},
      {"\u2022\u2022x\u2022\u2022", false},
      {"a*b*c*d*", false},
      {"\u00B7\u2027\u2219\u2B24", true},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(has_mask_glyph_run(c.text), c.masked) << c.text;
}

}  // namespace
}  // namespace vantlecor::capture::test

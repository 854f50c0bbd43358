// The password-field gate on the scripted tree with virtual time: the choice of strategy,
// the native, document and walk outcomes, the budgets at and one past their limits, off-screen
// fields, and the per-thread memo. Each scenario runs on a fresh thread (fresh memo).
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "capture/privacy/password_field.h"
#include "support/fake_accessibility.h"
#include "support/log_capture.h"

namespace vantlecor::capture::privacy::test {
namespace {

using platform::Property;
using vantlecor::test::FakeA11yCall;
using vantlecor::test::FakeAccessibilityTree;
using vantlecor::test::FakeElementSetup;
using vantlecor::test::LogCapture;
using namespace std::chrono_literals;

constexpr platform::WindowId kPwWindow = 0x42;

void pw_on_fresh_thread(const std::function<void()>& scenario) { std::thread(scenario).join(); }

FakeElementSetup pw_password(std::optional<bool> offscreen = false) {
  FakeElementSetup setup;
  setup.properties[Property::IsPassword] = true;
  setup.properties[Property::ControlType] = static_cast<std::int32_t>(platform::ControlType::Edit);
  if (offscreen) {
    setup.properties[Property::IsOffscreen] = *offscreen;
  } else {
    setup.unreadable.insert(Property::IsOffscreen);
  }
  return setup;
}

FakeElementSetup pw_plain() {
  FakeElementSetup setup;
  setup.properties[Property::IsPassword] = false;
  setup.properties[Property::IsOffscreen] = false;
  return setup;
}

struct PwScreen {
  base::ManualClock clock;
  FakeAccessibilityTree tree{&clock};
  FakeAccessibilityTree::NodeId root = tree.add_root(kPwWindow);

  CaptureGateContext context(bool render = false, bool gated = false, bool qt = false) {
    CaptureGateContext ctx;
    ctx.app_name = "app";
    ctx.window_title = "Sign in";
    ctx.root = *tree.element_from_window(kPwWindow);
    ctx.has_render_widget = render;
    ctx.chromium_gated = gated;
    ctx.qt_window = qt;
    return ctx;
  }
  std::string verdict(const CaptureGateContext& ctx, PasswordScanProfile profile = PasswordScanProfile::Ambient) {
    PasswordFieldGate gate(&tree, password_scan_budget(profile), clock);
    const auto reason = gate.check(ctx);
    return reason ? display(*reason) : "";
  }
};

TEST(PasswordFieldScan, StrategyAndOutcome) {
  struct Case {
    const char* label;
    bool render, gated, qt;
    bool with_password;
    bool document;
    std::optional<FakeA11yCall> failing;
    const char* verdict;
    const char* event;  // the first pw_scan line
    int find_all_calls;
  };
  const Case cases[] = {
      {"native, field shown", false, false, false, true, false, {}, "PasswordFieldDetected", "pw_scan=native", 1},
      {"native, no field", false, false, false, false, false, {}, "", "pw_scan=native", 1},
      {"native fails, plain window", false, false, false, false, false, FakeA11yCall::FindAll, "PasswordFieldDetected",
       "pw_scan=native_error", 1},
      {"native fails, browser page: the walk decides", true, false, false, false, false, FakeA11yCall::FindAll, "",
       "pw_scan=native_error", 1},
      {"native fails, browser page, walk finds it", true, false, false, true, false, FakeA11yCall::FindAll,
       "PasswordFieldDetected", "pw_scan=native_error", 1},
      {"qt window: walk only, no query",
       false,
       false,
       true,
       true,
       false,
       {},
       "PasswordFieldDetected",
       "pw_scan=password_node",
       0},
      {"qt window, no field", false, false, true, false, false, {}, "", "", 0},
      {"web view with a document",
       true,
       true,
       false,
       true,
       true,
       {},
       "PasswordFieldDetected",
       "pw_scan=webview2_document",
       1},
      {"web view, document without field", false, true, false, false, true, {}, "", "pw_scan=webview2_document", 1},
      {"web view without a document is inconclusive",
       true,
       true,
       false,
       true,
       false,
       {},
       "PasswordFieldDetected",
       "",
       0},
      {"web view, query fails", false, true, false, false, true, FakeA11yCall::FindAll, "PasswordFieldDetected",
       "pw_scan=webview2_document_error", 1},
      {"walk set-up fails", false, false, true, false, false, FakeA11yCall::ContentWalker, "PasswordFieldDetected", "",
       0},
  };
  for (const auto& c : cases) {
    pw_on_fresh_thread([&] {
      LogCapture logs;
      PwScreen s;
      auto parent = s.root;
      if (c.document) {
        FakeElementSetup doc;
        doc.properties[Property::ControlType] = static_cast<std::int32_t>(platform::ControlType::Document);
        parent = s.tree.add_element(s.root, doc);
      }
      s.tree.add_element(parent, pw_plain());
      if (c.with_password) s.tree.add_element(parent, pw_password());
      if (c.failing) s.tree.fail(*c.failing, "E_FAIL");
      EXPECT_EQ(s.verdict(s.context(c.render, c.gated, c.qt)), c.verdict) << c.label;
      const auto lines = logs.messages("capture::trace");
      EXPECT_EQ(lines.empty() ? "" : lines.front(), c.event) << c.label;
      EXPECT_EQ(s.tree.calls(FakeA11yCall::FindAll), c.find_all_calls) << c.label;
    });
  }
}

TEST(PasswordFieldScan, OffScreenFieldsAndLogFields) {
  pw_on_fresh_thread([] {
    LogCapture logs;
    PwScreen s;
    s.tree.add_element(s.root, pw_password(true));  // off screen: does not count
    EXPECT_EQ(password_walk(&s.tree, s.context(), password_scan_budget(PasswordScanProfile::Ambient), s.clock),
              PasswordScanOutcome::NotFound);
    const auto line = logs.find("pw_scan=password_node");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->fields.at("is_offscreen"), "true");
    EXPECT_EQ(line->fields.at("on_screen"), "false");
    EXPECT_EQ(line->fields.at("control_type"), "50004");
    EXPECT_EQ(line->fields.at("depth"), "1");
    EXPECT_EQ(line->fields.at("app"), "app");
  });
  pw_on_fresh_thread([] {
    LogCapture logs;
    PwScreen s;
    s.tree.add_element(s.root, pw_password(std::nullopt));  // unknown counts as on screen
    EXPECT_EQ(password_walk(&s.tree, s.context(), password_scan_budget(PasswordScanProfile::Ambient), s.clock),
              PasswordScanOutcome::Found);
    EXPECT_EQ(logs.find("pw_scan=password_node")->fields.at("is_offscreen"), "unknown");
  });
}

TEST(PasswordFieldScan, WalkBudgetsAtAndPastTheirLimits) {
  const auto ambient = password_scan_budget(PasswordScanProfile::Ambient);
  // Element cap: exactly 80 elements (the root included) are walked; 81 are not.
  for (int extra : {0, 1}) {
    pw_on_fresh_thread([&] {
      LogCapture logs;
      PwScreen s;
      for (int i = 0; i < 79 + extra; ++i) s.tree.add_element(s.root, pw_plain());
      const auto outcome = password_walk(&s.tree, s.context(), ambient, s.clock);
      EXPECT_EQ(outcome, extra == 0 ? PasswordScanOutcome::NotFound : PasswordScanOutcome::Inconclusive);
      if (extra == 1) {
        const auto line = logs.find("pw_scan=inconclusive reason=node_cap");
        ASSERT_TRUE(line);
        EXPECT_EQ(line->fields.at("visited"), "80");
      }
    });
  }
  // Depth cap: a field at depth 8 is seen, one at depth 9 is not.
  for (int depth : {8, 9}) {
    pw_on_fresh_thread([&] {
      PwScreen s;
      auto parent = s.root;
      for (int d = 1; d < depth; ++d) parent = s.tree.add_element(parent, pw_plain());
      s.tree.add_element(parent, pw_password());
      EXPECT_EQ(password_walk(&s.tree, s.context(), ambient, s.clock),
                depth == 8 ? PasswordScanOutcome::Found : PasswordScanOutcome::NotFound);
    });
  }
  // Time: a chain root -> a -> b whose first-child calls take 100 ms each reaches b at exactly
  // 200 ms and goes on; at 101 ms a call, b is taken at 202 ms and the walk gives up.
  for (auto cost : {100ms, 101ms}) {
    pw_on_fresh_thread([&] {
      LogCapture logs;
      PwScreen s;
      s.tree.add_element(s.tree.add_element(s.root, pw_plain()), pw_plain());
      s.tree.cost(FakeA11yCall::FirstChild, cost);
      const auto outcome = password_walk(&s.tree, s.context(), ambient, s.clock);
      EXPECT_EQ(outcome, cost == 100ms ? PasswordScanOutcome::NotFound : PasswordScanOutcome::Inconclusive);
      if (cost == 101ms) {
        const auto line = logs.find("pw_scan=inconclusive reason=time_budget");
        ASSERT_TRUE(line);
        EXPECT_EQ(line->fields.at("visited"), "2");
        EXPECT_EQ(line->fields.at("elapsed_ms"), "202");
      }
    });
  }
  // The clock is checked before each sibling call: a slow sibling stops the walk there.
  pw_on_fresh_thread([&] {
    PwScreen s;
    for (int i = 0; i < 3; ++i) s.tree.add_element(s.root, pw_plain());
    s.tree.cost(FakeA11yCall::NextSibling, 201ms);
    EXPECT_EQ(password_walk(&s.tree, s.context(), ambient, s.clock), PasswordScanOutcome::Inconclusive);
    EXPECT_EQ(s.tree.calls(FakeA11yCall::NextSibling), 1);
  });
  // The thorough budget lets the same slow tree finish.
  pw_on_fresh_thread([&] {
    PwScreen s;
    for (int i = 0; i < 3; ++i) s.tree.add_element(s.root, pw_plain());
    s.tree.cost(FakeA11yCall::NextSibling, 201ms);
    EXPECT_EQ(password_walk(&s.tree, s.context(), password_scan_budget(PasswordScanProfile::Thorough), s.clock),
              PasswordScanOutcome::NotFound);
  });
}

TEST(PasswordFieldScan, MemoIsFreshForAMinuteAndKeepsNoInconclusiveVerdict) {
  pw_on_fresh_thread([] {
    PwScreen s;
    s.tree.add_element(s.root, pw_password());
    const auto ctx = s.context();
    EXPECT_EQ(s.verdict(ctx), "PasswordFieldDetected");
    EXPECT_EQ(s.tree.calls(FakeA11yCall::FindAll), 1);
    s.clock.advance(59s + 999ms);
    EXPECT_EQ(s.verdict(ctx), "PasswordFieldDetected");  // from the memo
    EXPECT_EQ(s.tree.calls(FakeA11yCall::FindAll), 1);
    s.clock.advance(1ms);  // 60 s old: stale
    EXPECT_EQ(s.verdict(ctx), "PasswordFieldDetected");
    EXPECT_EQ(s.tree.calls(FakeA11yCall::FindAll), 2);
    // Another title is another window.
    auto other = ctx;
    other.window_title = "Inbox";
    EXPECT_EQ(s.verdict(other), "PasswordFieldDetected");
    EXPECT_EQ(s.tree.calls(FakeA11yCall::FindAll), 3);
    // Another thread has its own memo.
    std::thread([&] {
      EXPECT_EQ(s.verdict(ctx), "PasswordFieldDetected");
      EXPECT_EQ(s.tree.calls(FakeA11yCall::FindAll), 4);
    }).join();
  });
  pw_on_fresh_thread([] {
    PwScreen s;
    const auto ctx = s.context(false, true);  // a web view without a document: inconclusive
    EXPECT_EQ(s.verdict(ctx), "PasswordFieldDetected");
    EXPECT_EQ(s.verdict(ctx), "PasswordFieldDetected");
    EXPECT_EQ(s.tree.calls(FakeA11yCall::FindFirst), 2);  // scanned again: nothing was stored
    // A not-detected verdict is remembered too.
    auto plain = s.context();
    plain.window_title = "Notes";
    EXPECT_EQ(s.verdict(plain), "");
    EXPECT_EQ(s.verdict(plain), "");
    EXPECT_EQ(s.tree.calls(FakeA11yCall::FindAll), 1);
  });
  pw_on_fresh_thread([] {
    base::ManualClock clock;
    PasswordFieldGate gate(nullptr, password_scan_budget(PasswordScanProfile::Ambient), clock);
    CaptureGateContext ctx;
    ctx.app_name = "app";
    const auto reason = gate.check(ctx);  // no accessibility tree on this thread: fail closed
    ASSERT_TRUE(reason);
    EXPECT_EQ(display(*reason), "PasswordFieldDetected");
  });
}

}  // namespace
}  // namespace vantlecor::capture::privacy::test

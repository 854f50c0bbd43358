// Browser address reading: the address-bar text test, and the walk's three budgets at their
// edges on the scripted tree with virtual time, with the miss line it logs.
#include <gtest/gtest.h>

#include "capture/browser_url.h"
#include "support/fake_accessibility.h"
#include "support/fake_desktop.h"
#include "support/log_capture.h"

namespace vantlecor::capture::test {
namespace {

using platform::ControlType;
using platform::Property;
using vantlecor::test::FakeA11yCall;
using vantlecor::test::FakeAccessibilityTree;
using vantlecor::test::FakeDesktop;
using vantlecor::test::FakeElementSetup;
using vantlecor::test::LogCapture;
using namespace std::chrono_literals;

TEST(BrowserAddress, NormalizeAddressText) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"  https://Example.com/a b  ", "https://Example.com/a b"},
      {"http://anything at all", "http://anything at all"},
      {"example.com/path?q=1", "https://example.com/path?q=1"},
      {"mail.example.co.uk", "https://mail.example.co.uk"},
      {"localhost:8080/x", std::nullopt},  // one label
      {"intranet", std::nullopt},
      {"example.com:8443/x", "https://example.com:8443/x"},
      {"-bad.example.com", std::nullopt},
      {"bad-.example.com", std::nullopt},
      {"under_score.example.com", std::nullopt},
      {"how to bake bread", std::nullopt},
      {"example..com", std::nullopt},
      {"ex\u00A0ample.com", std::nullopt},
      {"b\u00FCcher.de", std::nullopt},
      {":8080/x", std::nullopt},
      {"   ", std::nullopt},
      {"HTTPS://example.com", std::nullopt},  // the scheme test is case-sensitive; "HTTPS" is one label
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(normalize_address_text(text), expected) << text;
}

FakeElementSetup url_edit(std::string value, ControlType type = ControlType::Edit) {
  FakeElementSetup setup;
  setup.properties[Property::ControlType] = static_cast<std::int32_t>(type);
  setup.properties[Property::Value] = std::move(value);
  return setup;
}

FakeElementSetup url_pane() {
  FakeElementSetup setup;
  setup.properties[Property::ControlType] = static_cast<std::int32_t>(ControlType::Pane);
  return setup;
}

struct UrlScreen {
  base::ManualClock clock;
  FakeDesktop desktop;
  FakeAccessibilityTree tree{&clock};
  platform::WindowId window = desktop.add_window({.title = "Browser", .pid = 1});
  FakeAccessibilityTree::NodeId root = tree.add_root(window, url_edit("root.example.com"));

  std::optional<std::string> walk() { return browser_url_walk(tree, desktop, window, clock); }
};

TEST(BrowserAddress, WalkFindsTheAddressBar) {
  UrlScreen s;
  const auto toolbar = s.tree.add_element(s.root, url_pane());
  s.tree.add_element(toolbar, url_edit("how to bake bread"));  // a search phrase: go on
  s.tree.add_element(toolbar, url_edit("news.example.org/today", ControlType::ComboBox));
  EXPECT_EQ(s.walk(), "https://news.example.org/today");  // the root's own value is never taken
}

TEST(BrowserAddress, WalkBudgetsAtTheirEdges) {
  // Elements: the bar as the 160th element in breadth-first order is found; as the 161st not.
  for (int before : {158, 159}) {
    LogCapture logs;
    UrlScreen s;
    for (int i = 0; i < before; ++i) s.tree.add_element(s.root, url_pane());
    s.tree.add_element(s.root, url_edit("example.com"));
    const auto found = s.walk();
    EXPECT_EQ(found.has_value(), before == 158) << before;
    if (before == 159) {
      const auto miss = logs.find("phase=url_walk_miss");
      ASSERT_TRUE(miss);
      EXPECT_EQ(miss->target, "capture::trace");
      EXPECT_EQ(miss->level, log::Level::Info);
      EXPECT_EQ(miss->fields.at("visited"), "160");
      EXPECT_EQ(miss->fields.at("max_depth_seen"), "1");
      EXPECT_EQ(miss->fields.at("candidates_seen"), "0");
      EXPECT_EQ(miss->fields.at("elapsed_ms"), "0");
    }
  }
  // Depth: the bar at depth 10 is found; at depth 11 it is never queued.
  for (int depth : {10, 11}) {
    LogCapture logs;
    UrlScreen s;
    auto parent = s.root;
    for (int d = 1; d < depth; ++d) parent = s.tree.add_element(parent, url_pane());
    s.tree.add_element(parent, url_edit("example.com"));
    EXPECT_EQ(s.walk().has_value(), depth == 10) << depth;
    if (depth == 11) {
      EXPECT_EQ(logs.find("phase=url_walk_miss")->fields.at("max_depth_seen"), "10");
    }
  }
  // Time: first-child calls of 200 ms reach the bar (depth 2) at exactly 400 ms and read it;
  // at 201 ms a call the walk stops at 402 ms.
  for (auto cost : {200ms, 201ms}) {
    LogCapture logs;
    UrlScreen s;
    s.tree.add_element(s.tree.add_element(s.root, url_pane()), url_edit("example.com"));
    s.tree.cost(FakeA11yCall::FirstChild, cost);
    EXPECT_EQ(s.walk().has_value(), cost == 200ms);
    if (cost == 201ms) {
      const auto miss = logs.find("phase=url_walk_miss");
      ASSERT_TRUE(miss);
      EXPECT_EQ(miss->fields.at("elapsed_ms"), "402");
      EXPECT_EQ(miss->fields.at("visited"), "2");
    }
  }
  // The clock is checked before each sibling call.
  {
    UrlScreen s;
    for (int i = 0; i < 3; ++i) s.tree.add_element(s.root, url_pane());
    s.tree.add_element(s.root, url_edit("example.com"));
    s.tree.cost(FakeA11yCall::NextSibling, 401ms);
    EXPECT_FALSE(s.walk());
    EXPECT_EQ(s.tree.calls(FakeA11yCall::NextSibling), 1);
  }
}

TEST(BrowserAddress, WalkSkipsPagesAndSurvivesFailures) {
  {
    // Below a Chromium page's document nothing is read: its fields are the page's, not the bar.
    UrlScreen s;
    s.desktop.add_child(s.window, {.class_name = "Chrome_RenderWidgetHostHWND"});
    FakeElementSetup doc;
    doc.properties[Property::ControlType] = static_cast<std::int32_t>(ControlType::Document);
    s.tree.add_element(s.tree.add_element(s.root, doc), url_edit("page-field.example.com"));
    LogCapture logs;
    EXPECT_FALSE(s.walk());
    EXPECT_EQ(logs.find("phase=url_walk_miss")->fields.at("visited"), "2");
  }
  {
    // Without a page child the document is walked.
    UrlScreen s;
    FakeElementSetup doc;
    doc.properties[Property::ControlType] = static_cast<std::int32_t>(ControlType::Document);
    s.tree.add_element(s.tree.add_element(s.root, doc), url_edit("field.example.com"));
    EXPECT_EQ(s.walk(), "https://field.example.com");
  }
  {
    // An unreadable value is passed over; an unreadable type still lets the walk descend.
    UrlScreen s;
    auto bad = url_edit("x.example.com");
    bad.unreadable.insert(Property::Value);
    s.tree.add_element(s.root, bad);
    FakeElementSetup unknown;
    unknown.unreadable.insert(Property::ControlType);
    s.tree.add_element(s.tree.add_element(s.root, unknown), url_edit("y.example.com"));
    EXPECT_EQ(s.walk(), "https://y.example.com");
  }
  for (auto call : {FakeA11yCall::ElementFromWindow, FakeA11yCall::ControlWalker, FakeA11yCall::CacheRequest}) {
    LogCapture logs;
    UrlScreen s;
    s.tree.add_element(s.root, url_edit("example.com"));
    s.tree.fail(call, "E_FAIL");
    EXPECT_FALSE(s.walk());
    EXPECT_FALSE(logs.find("phase=url_walk_miss"));  // set-up failures are not misses
  }
}

}  // namespace
}  // namespace vantlecor::capture::test

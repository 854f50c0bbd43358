// The capture vocabulary: skip reasons' texts and keys, enumeration names, the password scan
// budgets, counter addition and the cursor-field markers.
#include <gtest/gtest.h>

#include "capture/types.h"

namespace vantlecor::capture::test {
namespace {

TEST(CaptureVocabulary, EverySkipReasonHasItsDisplayTextAndKey) {
  struct Case {
    CaptureSkipReason reason;
    const char* display;
    const char* key;
  };
  const Case cases[] = {
      {skip::PrivateBrowsing{"Incognito"}, "PrivateBrowsing (keyword: \"Incognito\")", "private_browsing"},
      {skip::PasswordFieldDetected{}, "PasswordFieldDetected", "password_field"},
      {skip::AuthDomain{"*.okta.com"}, "AuthDomain (domain: *.okta.com)", "auth_domain"},
      {skip::OwnProcess{}, "OwnProcess", "own_process"},
      {skip::ExcludedApp{"Slack.exe"}, "ExcludedApp (app: Slack.exe)", "excluded_app"},
      {skip::ExcludedDomain{"*.bank.com"}, "ExcludedDomain (pattern: *.bank.com)", "excluded_domain"},
      {skip::BrowserUrlUnresolved{"firefox-esr"}, "BrowserUrlUnresolved (app: firefox-esr, fail-closed)",
       "browser_url_unresolved"},
      {skip::UiaUnavailable{}, "UiaUnavailable", "uia_unavailable"},
      {skip::TargetUnresponsive{50}, "TargetUnresponsive (UI thread not pumping within 50ms)", "target_unresponsive"},
      {skip::Timeout{1500, 42}, "Timeout (elapsed 1500ms, nodes visited 42)", "timeout"},
      {skip::ExtractionError{"skeleton read failed"}, "ExtractionError: skeleton read failed", "extraction_error"},
  };
  std::size_t index = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(display(c.reason), c.display);
    EXPECT_EQ(reason_key(c.reason), c.key);
    EXPECT_EQ(c.reason.index(), index++) << c.key;
  }
}

TEST(CaptureVocabulary, EnumerationNamesAndBudgets) {
  EXPECT_EQ(display(CaptureDepth::Full), "Full");
  EXPECT_EQ(display(CaptureDepth::Skeleton), "Skeleton");
  EXPECT_EQ(display(PasswordScanProfile::Ambient), "Ambient");
  EXPECT_EQ(display(PasswordScanProfile::Thorough), "Thorough");
  EXPECT_EQ(display(UrlSource::Cold), "Cold");
  EXPECT_EQ(display(UrlSource::Miss), "Miss");
  EXPECT_EQ(text_name(TextSource::A11y), "a11y");
  EXPECT_EQ(text_name(TextSource::Ocr), "ocr");
  const char* strategies[] = {
      "text-pattern-visible", "stepwise-walk", "window-root",       "chromium-gated", "ia2-text",
      "ia2-focused",          "bulk-name",     "webview2-document", "qt-gated",       "skeleton"};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(text_name(static_cast<CaptureStrategy>(i)), strategies[i]);

  const auto ambient = password_scan_budget(PasswordScanProfile::Ambient);
  EXPECT_TRUE(ambient.time_budget_ms == 200 && ambient.element_cap == 80 && ambient.depth_cap == 8);
  const auto thorough = password_scan_budget(PasswordScanProfile::Thorough);
  EXPECT_TRUE(thorough.time_budget_ms == 4000 && thorough.element_cap == 6000 && thorough.depth_cap == 24);
  EXPECT_EQ(kSkeletonWalkLimits.max_nodes, 60u);
  EXPECT_EQ(kStepwiseWalkLimits.max_nodes, 4294967295u);
}

TEST(CaptureVocabulary, CountersAddWithSaturation) {
  RedactionCounts a;
  a.cc = 4294967290u;
  a.key = 1;
  RedactionCounts b;
  b.cc = 10;
  b.key = 2;
  b.gov_id = 3;
  a += b;
  EXPECT_EQ(a.cc, 4294967295u);
  EXPECT_EQ(a.key, 3u);
  EXPECT_EQ(a.gov_id, 3u);
  EXPECT_EQ(a.pw_fields, 0u);
}

TEST(CursorMarkers, MarkerBlockGoesAtTheCharacterOffset) {
  const std::string block =
      " \u27EA"
      "CURSOR FIELD\u27EB (the cursor is exactly here) \u27EA"
      "END CURSOR FIELD\u27EB ";
  struct Case {
    std::string text;
    std::size_t offset;
    std::string expected;
  };
  const Case cases[] = {
      {"abc", 0, block + "abc"},
      {"abc", 3, "abc" + block},
      {"abc", 10, "abc" + block},
      {"abc", 1, "a" + block + "bc"},
      {"\u00E9x", 1, "\u00E9" + block + "x"},  // counts characters, not bytes
      {"\U0001F600z", 1, "\U0001F600" + block + "z"},
      {"", 0, block},
      {"", 5, block},
  };
  for (const auto& c : cases) EXPECT_EQ(mark_cursor_in_text(c.text, c.offset), c.expected) << c.text << c.offset;
}

TEST(CursorMarkers, NeutralisingTurnsMarkerBracketsIntoAngleBrackets) {
  EXPECT_EQ(neutralize_cursor_markers(kCursorFieldStart),
            "\u27E8"
            "CURSOR FIELD\u27E9");
  EXPECT_EQ(neutralize_cursor_markers("x \u27EA\u27EA y \u27EB"), "x \u27E8\u27E8 y \u27E9");
  EXPECT_EQ(neutralize_cursor_markers("plain \u27E8text\u27E9 \u00E9"), "plain \u27E8text\u27E9 \u00E9");
  EXPECT_EQ(neutralize_cursor_markers(""), "");
  // A marked text, neutralised, holds no marker bracket any more.
  const std::string marked = neutralize_cursor_markers(mark_cursor_in_text("ab", 1));
  EXPECT_EQ(marked.find("\u27EA"), std::string::npos);
  EXPECT_EQ(marked.find("\u27EB"), std::string::npos);
}

}  // namespace
}  // namespace vantlecor::capture::test

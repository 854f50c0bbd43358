// The category of a process name: a name from each list, the case and ".exe" rules, and names
// that look close but must fall to "other".
#include "inbound/app_category.h"

#include <gtest/gtest.h>

#include <string>

namespace vantlecor::inbound {
namespace {

TEST(AppCategory, NamesFromEachListCaseAndExeRules) {
  const std::pair<std::string, std::string> cases[] = {
      {"slack", "chat"},
      {"Slack.EXE", "chat"},
      {"slack.exe", "chat"},
      {"phoneexperiencehost.exe", "chat"},
      {"thunderbird", "mail"},
      {"em_client.exe", "mail"},
      {"code-insiders.exe", "editor"},
      {"notepad++.exe", "editor"},
      {"obsidian", "editor"},
      {"firefox", "browser"},
      {"MSEdge.exe", "browser"},
      {"winword.exe", "office"},
      {"SumatraPDF.exe", "office"},
      {"keepassxc", "password-manager"},
      {"1Password.exe", "password-manager"},
      {"agile1passwordbroker", "password-manager"},
      {"WindowsTerminal.exe", "terminal"},
      {"mstsc.exe", "terminal"},
      {"winscp", "terminal"},
      {"alacritty", "terminal"},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(app_category_name(app_category_for_process(name)), expected) << name;
  }
}

TEST(AppCategory, NearMissesFallToOther) {
  const std::string cases[] = {
      "",                     // absent app name
      ".exe",                 // empty once the suffix goes
      "slack.exe.exe",        // only one suffix is removed
      "Code - Insiders.exe",  // not the exact name
      "slac",                 // a prefix of a name
      "slackk",               // one byte longer
      " slack",               // spaces count
      "SLÄCK",                // non-ASCII capitals stay as they are
      "exe",
      "google-chrome",
      "gnome-terminal",
  };
  for (const std::string& name : cases) {
    EXPECT_EQ(app_category_for_process(name), AppCategory::Other) << name;
  }
}

TEST(AppCategory, EveryValueHasItsName) {
  const std::pair<AppCategory, std::string_view> names[] = {
      {AppCategory::Chat, "chat"},         {AppCategory::Mail, "mail"},
      {AppCategory::Editor, "editor"},     {AppCategory::Browser, "browser"},
      {AppCategory::Office, "office"},     {AppCategory::PasswordManager, "password-manager"},
      {AppCategory::Terminal, "terminal"}, {AppCategory::Other, "other"},
  };
  for (const auto& [category, name] : names) EXPECT_EQ(app_category_name(category), name);
}

}  // namespace
}  // namespace vantlecor::inbound

#include "vault/lifecycle/autostart_sync.h"

#include <gtest/gtest.h>

#include "support/fake_autostart.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace vantlecor::vault::lifecycle {
namespace {

using test::FakeAutostart;

const std::string kExe = "/opt/vantlecor/vantlecor_desktop";
const std::string kQuotedExe = "\"/opt/vantlecor/vantlecor_desktop\"";

TEST(AutostartStale, ComparesTheQuotedOrBarePathIgnoringAsciiCase) {
  struct Case {
    std::optional<std::string> value;
    bool stale;
  };
  const Case cases[] = {
      {std::nullopt, false},
      {"\"/opt/vantlecor/vantlecor_desktop\"", false},
      {"  \"/opt/vantlecor/vantlecor_desktop\" --minimized ", false},  // arguments after the quote
      {"/opt/vantlecor/vantlecor_desktop --flag", false},              // bare path with argument
      {"\"/OPT/Vantlecor/VANTLECOR_DESKTOP\"", false},                 // capitals
      {"\"  /opt/vantlecor/vantlecor_desktop  \"", false},             // spaces inside the quotes
      {"\"/opt/vantlecor/vantlecor_desktop", false},                   // no closing quote
      {"\"/home/old/vantlecor_desktop\"", true},                       // another copy
      {"", true},
      {"\"\"", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(autostart_entry_stale(c.value, std::filesystem::path(kExe)), c.stale) << (c.value ? *c.value : "<none>");
  }
  EXPECT_FALSE(autostart_entry_stale("\"/elsewhere\"", std::nullopt));  // exe path unknown
}

TEST(AutostartSync, FollowsTheDecisionTable) {
  struct Case {
    bool registered;
    bool want;
    bool stale;
    std::vector<std::string> actions;  // enable/disable calls made
  };
  const Case cases[] = {
      {true, true, true, {"enable"}}, {true, true, false, {}},          {true, false, false, {"disable"}},
      {true, false, true, {}},        {false, true, false, {"enable"}}, {false, true, true, {"enable"}},
      {false, false, false, {}},      {false, false, true, {}},
  };
  for (const auto& c : cases) {
    FakeAutostart a;
    a.enable_writes_quoted = true;
    if (c.registered) a.command = c.stale ? "\"/home/old/vantlecor_desktop\"" : kQuotedExe;
    if (!c.registered && c.stale) {
      // An unregistered entry can still be present (another tool wrote it): is_enabled errs.
      a.command = "\"/home/old/vantlecor_desktop\"";
      a.is_enabled_error = "registry unreadable";
    }
    autostart_sync(a, c.want);
    std::vector<std::string> actions;
    for (const auto& call : a.calls) {
      if (call == "enable" || call == "disable") actions.push_back(call);
    }
    EXPECT_EQ(actions, c.actions) << "registered=" << c.registered << " want=" << c.want << " stale=" << c.stale;
  }
}

TEST(AutostartSync, EnableThenQuotesABarePathWrittenByTheLaunchManager) {
  FakeAutostart a;  // no entry; the launch manager writes the bare path
  autostart_sync(a, true);
  EXPECT_EQ(a.command, kQuotedExe);
  EXPECT_EQ(a.calls.back(), "write:" + kQuotedExe);
}

TEST(AutostartSync, RewritesAnUnquotedEntryWithArgumentsToTheQuotedPathAlone) {
  FakeAutostart a;
  a.command = kExe + " --minimized";
  autostart_sync(a, true);  // registered, not stale: no enable, only the repair
  EXPECT_EQ(a.command, kQuotedExe);
  EXPECT_EQ(std::count(a.calls.begin(), a.calls.end(), "enable"), 0);
}

TEST(AutostartSync, LeavesQuotedEntriesAndDisabledUsersUnrepaired) {
  FakeAutostart quoted;
  quoted.command = kQuotedExe + " --minimized";
  autostart_sync(quoted, true);
  EXPECT_EQ(quoted.command, kQuotedExe + " --minimized");

  FakeAutostart other;  // another copy's bare entry, autostart off: untouched
  other.command = "/home/old/vantlecor_desktop";
  autostart_sync(other, false);
  EXPECT_EQ(other.command, "/home/old/vantlecor_desktop");
  for (const auto& call : other.calls) EXPECT_FALSE(call.starts_with("write:")) << call;
}

TEST(AutostartSync, FailuresNeverStopTheSync) {
  FakeAutostart a;
  a.enable_error = "denied";
  autostart_sync(a, true);  // enable fails, nothing to repair, state line still reached
  EXPECT_FALSE(a.command.has_value());

  FakeAutostart b;
  b.command = kExe;
  b.write_open_fails = true;
  autostart_sync(b, true);
  EXPECT_EQ(b.command, kExe);

  FakeAutostart c;
  c.command = kExe;
  c.exe.reset();  // executable path unknown: the repair is skipped silently
  autostart_sync(c, true);
  EXPECT_EQ(c.command, kExe);
  for (const auto& call : c.calls) EXPECT_FALSE(call.starts_with("write:")) << call;
}

// A program run from a checkout's build folder writes no entry at a mount (the setting's default
// is no request), but follows the user's own request; an installed copy writes it at a mount.
TEST(AutostartSync, ABuildFolderProgramWritesOnlyWhenTheUserAsks) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "build/bin");
  std::filesystem::create_directories(dir.path() / "prefix/bin");
  test::write_file(dir.path() / "build/CMakeCache.txt", "# cache\n");
  const auto built = dir.path() / "build/bin/vantlecor_desktop";
  const auto installed = dir.path() / "prefix/bin/vantlecor_desktop";
  EXPECT_TRUE(runs_from_build_folder(built));
  EXPECT_FALSE(runs_from_build_folder(installed));

  FakeAutostart a;
  a.exe = built;
  autostart_sync(a, true);
  EXPECT_FALSE(a.command.has_value());
  autostart_sync(a, true, AutostartCause::UserRequest);
  EXPECT_EQ(a.command, "\"" + built.string() + "\"");  // written, then quoted
  // An entry the user asked for stays at the next mount, and goes when autostart is turned off.
  autostart_sync(a, true);
  EXPECT_TRUE(a.command.has_value());
  autostart_sync(a, false, AutostartCause::UserRequest);
  EXPECT_FALSE(a.command.has_value());

  // The installed copy's entry is left alone by a build folder's mount.
  FakeAutostart b;
  b.exe = built;
  b.command = "\"" + installed.string() + "\"";
  autostart_sync(b, true);
  EXPECT_EQ(b.command, "\"" + installed.string() + "\"");
  b.exe = installed;
  b.command.reset();
  autostart_sync(b, true);
  EXPECT_TRUE(b.command.has_value());
}

}  // namespace
}  // namespace vantlecor::vault::lifecycle

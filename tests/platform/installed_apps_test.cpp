// Installed applications from desktop entries: a fixture XDG tree (a user folder shadowing a
// system one) with programs on a fixture PATH, the Exec line's quoting and wrappers, and the
// merge that keeps one entry per executable in display order.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/installed_apps.h"
#include "platform/linux/desktop_entries.h"
#include "support/files.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace vantlecor::platform {
namespace {

namespace fs = std::filesystem;
using linux_backend::DesktopEntrySource;
using linux_backend::exec_program;
using linux_backend::ExecProgram;

class DesktopEntries : public ::testing::Test {
 protected:
  fs::path user() const { return dir.path() / "home-data"; }
  fs::path system() const { return dir.path() / "sys-data"; }
  fs::path bin() const { return dir.path() / "bin"; }

  void program(const std::string& name) {
    test::write_file(bin() / name, "#!/bin/sh\n");
    ::chmod((bin() / name).c_str(), 0755);
  }
  static void entry(const fs::path& data_dir, const std::string& rel, const std::string& body) {
    test::write_file(data_dir / "applications" / rel, "[Desktop Entry]\n" + body);
  }
  std::vector<InstalledApp> scan() const {
    return DesktopEntrySource({user(), system()}, "relative/dir:" + bin().string() + ":/nonexistent").scan();
  }

  test::TempDir dir;
};

TEST_F(DesktopEntries, ExecLinesFollowTheQuotingRulesAndLookThroughWrappers) {
  struct Case {
    std::string exec;
    std::optional<ExecProgram> want;
  };
  const Case cases[] = {
      {"gedit %U", ExecProgram{"gedit", false}},
      {"  /opt/Tool Box/tool  --flag", ExecProgram{"/opt/Tool", false}},
      {R"("/opt/Tool Box/tool" %f)", ExecProgram{"/opt/Tool Box/tool", false}},
      {R"("/opt/say \"hi\"/run")", ExecProgram{R"(/opt/say "hi"/run)", false}},
      {"%k run", ExecProgram{"run", false}},  // a lone field code is no word
      {"100%%tool", ExecProgram{"100%tool", false}},
      {"env LANG=C GDK_BACKEND=x11 gimp %U", ExecProgram{"gimp", false}},
      {"/usr/bin/env -u DISPLAY -- editor", ExecProgram{"editor", false}},
      {"/usr/bin/flatpak run --branch=stable --command=signal-desktop org.signal.Signal @@u %U @@",
       ExecProgram{"signal-desktop", true}},
      {"flatpak run --command=/app/bin/krita org.kde.krita", ExecProgram{"krita", true}},
      {"flatpak run org.example.App", std::nullopt},  // the sandbox's own default is not named
      {"env A=1", std::nullopt},
      {R"("unterminated)", std::nullopt},
      {"%U", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(exec_program(c.exec), c.want) << c.exec;
}

TEST_F(DesktopEntries, AFixtureTreeGivesTheUsersApplicationsOnceEachInNameOrder) {
  for (const char* p : {"gedit", "gimp-2.10", "shown", "zed", "alpha", "sometool", "Bitwarden"}) program(p);
  fs::create_symlink(bin() / "gimp-2.10", bin() / "gimp");  // the running process is the link's target

  entry(system(), "org.gnome.gedit.desktop", "Type=Application\nName=Text Editor\nExec=gedit %U\n");
  entry(system(), "gimp.desktop", "Type=Application\nName=GIMP\nExec=env GDK_BACKEND=x11 gimp %U\n");
  entry(system(), "gimp-bis.desktop", "Type=Application\nName=GNU Image Manipulation Program\nExec=gimp-2.10\n");
  entry(system(), "hidden-by-user.desktop", "Type=Application\nName=Shown\nExec=shown\n");
  entry(user(), "hidden-by-user.desktop", "Type=Application\nHidden=true\n");
  entry(system(), "zed.desktop", "Type=Application\nName=Zed System\nExec=zed\n");
  entry(user(), "zed.desktop", "Type=Application\nName=zed\nExec=zed\n");  // the user's copy wins
  entry(system(), "kde/alpha.desktop", "Type=Application\nName=alpha\nExec=\"alpha\" %F\n");
  entry(user(), "flat.desktop",
        "Type=Application\nName=Signal\nExec=flatpak run --command=signal-desktop org.signal.Signal\n");
  entry(system(), "pw.desktop", "Type=Application\nName=Bitwarden\nExec=Bitwarden\n");
  entry(system(), "sub/tool.desktop", "Type=Application\nName=Some Tool\nExec=sometool\nTryExec=sometool\n");
  // Left out: not an application, not displayed, no Exec, a TryExec or program not on PATH,
  // a program named by a relative path, no name, not a desktop entry at all.
  entry(system(), "link.desktop", "Type=Link\nName=Link\nURL=http://example.test\n");
  entry(system(), "nodisplay.desktop", "Type=Application\nName=Helper\nExec=gedit\nNoDisplay=true\n");
  entry(system(), "noexec.desktop", "Type=Application\nName=No Exec\n");
  entry(system(), "tryexec.desktop", "Type=Application\nName=Try\nExec=gedit\nTryExec=missing-tool\n");
  entry(system(), "missing.desktop", "Type=Application\nName=Missing\nExec=missing-tool\n");
  entry(system(), "relative.desktop", "Type=Application\nName=Relative\nExec=bin/gedit\n");
  entry(system(), "noname.desktop", "Type=Application\nName=  \nExec=gedit\n");
  test::write_file(system() / "applications" / "broken.desktop", "not a key file [");
  test::write_file(system() / "applications" / "notes.txt", "[Desktop Entry]\nType=Application\nName=T\nExec=gedit\n");

  const std::vector<InstalledApp> apps = merge_installed_apps(scan());
  EXPECT_EQ(apps, (std::vector<InstalledApp>{
                      {"alpha", "alpha"},
                      {"Bitwarden", "Bitwarden"},
                      {"GNU Image Manipulation Program", "gimp-2.10"},  // the longer name of one executable
                      {"Signal", "signal-desktop"},
                      {"Some Tool", "sometool"},
                      {"Text Editor", "gedit"},
                      {"zed", "zed"},
                  }));
}

TEST_F(DesktopEntries, TheNameIsTheOneOfTheUsersLanguage) {
  program("gedit");
  entry(system(), "gedit.desktop", "Type=Application\nName=Text Editor\nName[de]=Texteditor\nExec=gedit\n");
  {
    test::ScopedEnv language("LANGUAGE", "de");
    EXPECT_EQ(scan(), (std::vector<InstalledApp>{{"Texteditor", "gedit"}}));
  }
  test::ScopedEnv language("LANGUAGE", "fr");
  EXPECT_EQ(scan(), (std::vector<InstalledApp>{{"Text Editor", "gedit"}}));
}

TEST_F(DesktopEntries, TheEnvironmentNamesTheFoldersAndThePath) {
  program("gedit");
  entry(user(), "mine.desktop", "Type=Application\nName=Mine\nExec=gedit\n");
  entry(system(), "theirs.desktop", "Type=Application\nName=Theirs\nExec=gedit\n");
  test::ScopedEnv data_home("XDG_DATA_HOME", user().string());
  test::ScopedEnv data_dirs("XDG_DATA_DIRS", "relative/share::" + system().string());
  test::ScopedEnv path("PATH", bin().string());
  EXPECT_EQ(DesktopEntrySource::from_environment().scan(),
            (std::vector<InstalledApp>{{"Mine", "gedit"}, {"Theirs", "gedit"}}));
}

TEST_F(DesktopEntries, TheMergeKeepsOnePerExecutableAndOrdersByNameThenExecutable) {
  const std::vector<InstalledApp> found{
      {"Editor", "Code.exe"}, {"Visual Editor", "code.EXE"},  // same key: the longer name
      {"Same", "b.exe"},      {"same", "A.exe"},              // equal names: by executable
      {"Equal", "x"},         {"Other", "X"},                 // equal length: the first stays
  };
  EXPECT_EQ(merge_installed_apps(found), (std::vector<InstalledApp>{
                                             {"Equal", "x"},
                                             {"same", "A.exe"},
                                             {"Same", "b.exe"},
                                             {"Visual Editor", "code.EXE"},
                                         }));
}

}  // namespace
}  // namespace vantlecor::platform

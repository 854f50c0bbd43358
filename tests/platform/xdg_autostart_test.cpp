#include "platform/linux/xdg_autostart.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vantlecor::platform::linux_backend {
namespace {

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(XdgAutostart, EnableWritesAQuotedExecAndDisableRemovesIt) {
  test::TempDir tmp;
  XdgAutostart a(tmp.path() / "autostart", "vantlecor-desktop", "Vantlecor Desktop",
                 std::filesystem::path("/opt/My Apps/vantlecor_desktop"));
  EXPECT_EQ(a.is_enabled(), false);
  EXPECT_EQ(a.read_command(), std::nullopt);

  ASSERT_TRUE(a.enable());
  EXPECT_EQ(a.is_enabled(), true);
  EXPECT_EQ(a.read_command(), "\"/opt/My Apps/vantlecor_desktop\"");
  const std::string body = slurp(a.file());
  EXPECT_TRUE(body.starts_with("[Desktop Entry]\n")) << body;
  EXPECT_NE(body.find("\nName=Vantlecor Desktop\n"), std::string::npos) << body;
  EXPECT_NE(body.find("\nType=Application\n"), std::string::npos) << body;

  ASSERT_TRUE(a.disable());
  EXPECT_FALSE(std::filesystem::exists(a.file()));
  EXPECT_EQ(a.is_enabled(), false);
  EXPECT_TRUE(a.disable());  // removing a missing entry is fine
}

TEST(XdgAutostart, WriteCommandReplacesExecOnlyForAnExistingEntry) {
  test::TempDir tmp;
  XdgAutostart a(tmp.path() / "autostart", "vantlecor-desktop", "Vantlecor Desktop",
                 std::filesystem::path("/opt/v/vantlecor_desktop"));
  auto missing = a.write_command("\"/opt/v/vantlecor_desktop\"");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(Autostart::kOpenFailed));

  ASSERT_TRUE(a.enable());
  ASSERT_TRUE(a.write_command("/opt/v/vantlecor_desktop --x"));
  EXPECT_EQ(a.read_command(), "/opt/v/vantlecor_desktop --x");
  EXPECT_FALSE(a.write_command("\"/opt/v\"\nHidden=true"));  // a line break never reaches the file
  EXPECT_EQ(a.read_command(), "/opt/v/vantlecor_desktop --x");
}

TEST(XdgAutostart, ExecQuotingEscapesReservedCharacters) {
  EXPECT_EQ(desktop_exec_quote("/usr/bin/app"), "\"/usr/bin/app\"");
  EXPECT_EQ(desktop_exec_quote("/a b/100%/$x"), "\"/a b/100%%/\\\\$x\"");
  EXPECT_EQ(desktop_exec_quote("/a\\b"), "\"/a\\\\\\\\b\"");
}

TEST(XdgAutostart, ReadsExecFromTheDesktopEntryGroupOnly) {
  test::TempDir tmp;
  std::filesystem::create_directories(tmp.path() / "autostart");
  {
    std::ofstream out(tmp.path() / "autostart" / "v.desktop");
    out << "[Desktop Action x]\nExec=wrong\n[Desktop Entry]\r\nName=V\r\nExec=\"/right\"\r\n";
  }
  XdgAutostart a(tmp.path() / "autostart", "v", "V", std::filesystem::path("/right"));
  EXPECT_EQ(a.read_command(), "\"/right\"");
  EXPECT_EQ(a.is_enabled(), true);
}

}  // namespace
}  // namespace vantlecor::platform::linux_backend

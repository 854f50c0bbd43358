#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "shell/app_config.h"
#include "shell/capabilities.h"

namespace vantlecor::shell {
namespace {

TEST(Capabilities, FacilityCommandsByWindowAndOwnCommandsEverywhere) {
  EXPECT_EQ(granted_facility_commands().size(), 127u);
  EXPECT_EQ(capability_windows().size(), 8u);
  const std::string_view refused_everywhere[] = {
      "plugin:opener|open_path", "plugin:deep-link|register", "plugin:global-shortcut|register",
      "plugin:window|hide",      "plugin:window|show",        "plugin:window|close",
      "plugin:window|set_size",  "plugin:nothing|at_all",     "plugin:",
  };
  for (std::string_view window : capability_windows()) {
    SCOPED_TRACE(std::string(window));
    for (std::string_view name : {"plugin:window|set_title", "plugin:window|start_dragging", "plugin:event|listen",
                                  "plugin:opener|open_url", "plugin:http|fetch"}) {
      EXPECT_TRUE(check_command_permission(name, window, true).has_value()) << name;
      // From a page that is not the program's own, nothing is granted.
      auto remote = check_command_permission(name, window, false);
      ASSERT_FALSE(remote.has_value());
      EXPECT_EQ(remote.error().message, "Command " + std::string(name) + " not allowed by ACL");
    }
    for (std::string_view name : refused_everywhere) {
      auto r = check_command_permission(name, window, true);
      ASSERT_FALSE(r.has_value()) << name;
      EXPECT_EQ(r.error().message, "Command " + std::string(name) + " not allowed by ACL");
    }
  }
  for (std::string_view window : {"compose-caret", "some-new-window", "Main", ""}) {
    auto r = check_command_permission("plugin:event|listen", window, true);
    ASSERT_FALSE(r.has_value()) << window;
    EXPECT_EQ(r.error().message, "Command plugin:event|listen not allowed by ACL");
    EXPECT_TRUE(check_command_permission("app_dev_marker", window, true).has_value());
    EXPECT_TRUE(check_command_permission("no_such_command", window, false).has_value());  // the dispatcher decides
  }
}

TEST(Capabilities, HttpScopeMatchesSchemeHostAndPathApart) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://api.vantlecor.app/api/x?y=1", true},
      {"http://localhost:5000/anything", true},
      {"http://127.0.0.1:5000/anything", true},
      {"http://localhost:5173/api/x", true},
      {"http://127.0.0.1:5173/api/x", true},
      {"http://127.0.0.2:5000/anything", false},
      {"http://127.0.0.1:5001/anything", false},
      {"http://localhost:5001/anything", false},
      {"http://localhost/anything", false},
      {"https://localhost:5000/anything", false},
      {"http://api.vantlecor.app/api", false},
      {"https://evil.example/", false},
      {"https://api.vantlecor.app@evil.example/", false},  // user-info is not the host
      {"https://evil.example/api.vantlecor.app/", false},
      {"https://models.example/org/resolve/main/model.gguf", true},
      {"https://models.example/org/tree/main", false},
      {"https://code.example/ggml-org/repo/file", true},
      {"https://code.example/other/repo", false},
      {"https://acct.blob.core.windows.net/container/blob", true},
      {"https://evil.example/x.blob.core.windows.net/", false},  // no wildcard across host and path
      {"https://evil.example?.blob.core.windows.net/", false},
      {"https://blob.core.windows.net.evil.example/", false},
      {"https://api.vantlecor.app:8443/api", false},
      {"https://api.vantlecor.app:443/api", true},
      {"https://api.vantlecor.app\\@evil.example/", false},
      {"not a url", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(net::url_in_scope(c.url, http_url_scope()), c.allowed) << c.url;
  }
}

TEST(Capabilities, OpenerScope) {
  for (const char* ok : {"https://api.vantlecor.app/help", "http://x.example", "mailto:a@b.example", "tel:+100"}) {
    EXPECT_TRUE(opener_url_allowed(ok)) << ok;
  }
  for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x.example", "HTTPS://", ""}) {
    EXPECT_FALSE(opener_url_allowed(refused)) << refused;
  }
}

TEST(AppConfig, AssetScopeIsTheDataRootsCoachFolderOnly) {
  const std::filesystem::path root = "/home/u/.local/share/VantlecorDesktop";
  struct Case {
    std::string path;
    const char* inside;  // the path below the data root, or nullptr when refused
  };
  const Case cases[] = {
      {"/home/u/.local/share/VantlecorDesktop/coaches/intro.mp4", "coaches/intro.mp4"},
      {"/home/u/.local/share/VantlecorDesktop/coaches/a/b/intro.mp4", "coaches/a/b/intro.mp4"},
      {"/home/u/.local/share/VantlecorDesktop/coaches//a//intro.mp4", "coaches/a/intro.mp4"},
      {"/home/u/.local/share/VantlecorDesktop/coaches", nullptr},
      {"/home/u/.local/share/VantlecorDesktop/coaches/", nullptr},
      {"/home/u/.local/share/VantlecorDesktop/memory.db", nullptr},
      {"/home/u/.local/share/VantlecorDesktop/coachesX/intro.mp4", nullptr},
      // The same folder names elsewhere (another account can make them under /tmp) are not the scope.
      {"/tmp/x/VantlecorDesktop/coaches/intro.mp4", nullptr},
      {"/home/u/.local/share/VantlecorDesktop/coaches/../keyvault.json", nullptr},
      {"/home/u/.local/share/VantlecorDesktop/coaches/./intro.mp4", nullptr},
      {"relative/VantlecorDesktop/coaches/intro.mp4", nullptr},
  };
  for (const Case& c : cases) {
    auto inside = asset_path_in_scope(root, c.path);
    if (c.inside == nullptr) {
      EXPECT_FALSE(inside.has_value()) << c.path;
    } else {
      ASSERT_TRUE(inside.has_value()) << c.path;
      EXPECT_EQ(inside->string(), c.inside) << c.path;
    }
  }
  EXPECT_FALSE(asset_path_in_scope("", "/coaches/intro.mp4").has_value());
}

TEST(AppConfig, PolicyAndMainWindow) {
  const std::string& policy = content_security_policy();
  const char* order[] = {"default-src 'self'; ",
                         "script-src 'self' 'wasm-unsafe-eval' https://captcha.example; ",
                         "style-src 'self' 'unsafe-inline'; ",
                         "img-src 'self' data: https: blob:; ",
                         "font-src 'self' data:; ",
                         "media-src ",
                         "connect-src ",
                         "frame-src https://captcha.example; ",
                         "object-src 'none'; ",
                         "base-uri 'self'; ",
                         "form-action 'self'"};
  std::size_t at = 0;
  for (const char* part : order) {
    std::size_t found = policy.find(part, at);
    ASSERT_NE(found, std::string::npos) << part;
    at = found + 1;
  }
  EXPECT_TRUE(policy.ends_with("form-action 'self'"));
  EXPECT_NE(policy.find("wss://api.vantlecor.app "), std::string::npos);
  const platform::WindowOptions main = main_window_options();
  EXPECT_EQ(main.label, "main");
  EXPECT_FALSE(main.visible);
  EXPECT_EQ(main.width, 1200);
  EXPECT_EQ(main.min_width, 800);
  EXPECT_EQ(main.min_height, 600);
  EXPECT_FALSE(loads_dev_server());
}

}  // namespace
}  // namespace vantlecor::shell

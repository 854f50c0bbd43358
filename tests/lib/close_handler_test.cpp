// Closing a window: hidden always, the program quits only when the vault asks for that, and the
// first close of a vault shows the notification once and saves that it did.
#include <gtest/gtest.h>

#include "base/state_store.h"
#include "config/config.h"
#include "config/conversions.h"
#include "lib/close_handler.h"
#include "shell/headless_shell.h"
#include "support/label_pages.h"
#include "support/log_capture.h"
#include "support/memory_credential_store.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "vault/config_store.h"
#include "vault/lifecycle/gate.h"
#include "vault/lifecycle/services.h"
#include "vault/paths.h"
#include "vault/registry.h"
#include "vault/settings_file.h"
#include "vault/settings_handle.h"

namespace vantlecor::lib {
namespace {

const std::string kCloseUser = "0123456789abcdef";

using ClosePages = test::LabelPages;

class CloseHandler : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(shell.create_window({.label = "main", .url = "/index.html", .visible = true}));
    // Close requests go through the handler, its task run at once in place of the pool.
    shell.set_window_listener([this](std::string_view label, platform::WindowEvent event) {
      return handle_close_requested(shell, label, event, [this] { close_requested_task({&shell, state.get()}); });
    });
    state->manage<platform::CredentialStore>(store);
  }
  void TearDown() override {
    std::lock_guard gate(vault::lifecycle::lifecycle_gate());
    vault::vault_unmount(*state);
  }
  void mount(bool quit_on_close, bool hint_shown) {
    config::Config record = config::config_default();
    record.inference.enabled = false;
    vault::repair_loaded_config(record);
    record.quit_on_close = quit_on_close;
    record.close_to_tray_hint_shown = hint_shown;
    ASSERT_TRUE(vault::vault_ensure_dir(vault::vault_paths(kCloseUser)->dir));
    ASSERT_TRUE(vault::config_save_file(*store, kCloseUser, record));
    registry->install(
        vault::MountedVault{kCloseUser, nullptr, std::make_shared<vault::SettingsHandle>(record), nullptr});
  }
  bool live_flag() { return vault::vault_config(*registry)->copy().close_to_tray_hint_shown; }
  bool stored_flag() {
    auto text = vault::read_settings_file(*store, kCloseUser, *vault::config_path(kCloseUser));
    EXPECT_TRUE(text && *text);
    return config::config_from_text(**text).value().close_to_tray_hint_shown;
  }
  test::TempDir tmp;
  test::ScopedEnv data_home{"XDG_DATA_HOME", tmp.path().string()};
  test::LogCapture logs;
  ClosePages pages;
  shell::HeadlessShell shell{pages};
  std::shared_ptr<base::StateStore> state = std::make_shared<base::StateStore>();
  std::shared_ptr<vault::VaultRegistry> registry = std::make_shared<vault::VaultRegistry>();
  std::shared_ptr<test::MemoryCredentialStore> store = std::make_shared<test::MemoryCredentialStore>();
};

TEST_F(CloseHandler, WithoutARegistryOrAVaultTheWindowOnlyHides) {
  shell.request_close("main");
  EXPECT_FALSE(shell.window("main")->visible);
  state->manage(registry);
  shell.request_close("main");
  EXPECT_FALSE(shell.window("main")->visible);
  EXPECT_TRUE(shell.notifications().empty());
  EXPECT_TRUE(logs.messages("vantlecor_desktop_lib").empty());
  ASSERT_TRUE(shell.show("main"));
  // Other events are left to the shell.
  EXPECT_FALSE(handle_close_requested(shell, "main", platform::WindowEvent::Focused, [] { FAIL(); }));
  EXPECT_TRUE(shell.window("main")->visible);
}

TEST_F(CloseHandler, QuitOnCloseExitsWithZeroAndShowsNothing) {
  state->manage(registry);
  mount(true, false);
  shell.request_close("main");
  EXPECT_FALSE(shell.window("main")->visible);
  EXPECT_EQ(shell.run(), 0);
  EXPECT_EQ(logs.messages("vantlecor_desktop_lib"),
            std::vector<std::string>{"close handler: quit_on_close=true, exiting app"});
  EXPECT_TRUE(shell.notifications().empty());
  EXPECT_FALSE(stored_flag());
}

TEST_F(CloseHandler, TheFirstCloseNotifiesOnceAndSavesTheFlag) {
  state->manage(registry);
  mount(false, false);
  shell.request_close("main");
  EXPECT_FALSE(shell.window("main")->visible);
  ASSERT_EQ(shell.notifications().size(), 1u);
  EXPECT_EQ(shell.notifications()[0].title, "Vantlecor is still running");
  EXPECT_EQ(shell.notifications()[0].body,
            "Vantlecor keeps watching from the system tray. Right-click the tray icon for options.");
  EXPECT_TRUE(live_flag());
  EXPECT_TRUE(stored_flag());

  ASSERT_TRUE(shell.show("main"));
  shell.request_close("main");
  EXPECT_FALSE(shell.window("main")->visible);
  EXPECT_EQ(shell.notifications().size(), 1u);
  EXPECT_TRUE(logs.messages("vantlecor_desktop_lib").empty());
}

TEST_F(CloseHandler, TheFlagIsSetOnTheLiveRecordSoOtherChangesSurvive) {
  state->manage(registry);
  mount(false, false);
  // A change that reached the live record after the mount is neither lost nor undone.
  config::Config changed = vault::vault_config(*registry)->copy();
  changed.launcher_dock.enabled = !changed.launcher_dock.enabled;
  (void)vault::vault_config(*registry)->swap(changed);
  shell.request_close("main");
  const config::Config live = vault::vault_config(*registry)->copy();
  EXPECT_TRUE(live.close_to_tray_hint_shown);
  EXPECT_EQ(live.launcher_dock.enabled, changed.launcher_dock.enabled);
}

TEST_F(CloseHandler, AFlagAlreadyShownMeansNothingMore) {
  state->manage(registry);
  mount(false, true);
  shell.request_close("main");
  EXPECT_TRUE(shell.notifications().empty());
  EXPECT_TRUE(stored_flag());
}

TEST_F(CloseHandler, ANotificationThatFailsStillCountsAsShown) {
  state->manage(registry);
  mount(false, false);
  shell.inject_faults({.notify = true});
  shell.request_close("main");
  auto warned = logs.find("close handler: failed to show first-time tray toast");
  ASSERT_TRUE(warned);
  EXPECT_EQ(warned->fields.at("error"), "the notification could not be shown");
  EXPECT_TRUE(live_flag());
  EXPECT_TRUE(stored_flag());
  shell.request_close("main");
  EXPECT_EQ(shell.notifications().size(), 1u);  // not tried again
}

TEST_F(CloseHandler, AFailedSaveChangesNothingAndTheNextCloseTriesAgain) {
  state->manage(registry);
  mount(false, false);
  store->fail(test::MemoryCredentialStore::Op::Get, "keyring locked", 1);
  shell.request_close("main");
  auto warned = logs.find("close handler: failed to persist close_to_tray_hint_shown");
  ASSERT_TRUE(warned);
  EXPECT_NE(warned->fields.at("error").find("keyring locked"), std::string::npos);
  EXPECT_FALSE(live_flag());
  EXPECT_FALSE(stored_flag());
  EXPECT_EQ(shell.notifications().size(), 1u);

  shell.request_close("main");
  EXPECT_EQ(shell.notifications().size(), 2u);
  EXPECT_TRUE(live_flag());
  EXPECT_TRUE(stored_flag());
}

}  // namespace
}  // namespace vantlecor::lib

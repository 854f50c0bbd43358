// The relay identity commands through the command table: what "IdentifyAsDesktop" carries and
// whether the cloud answers.
#include <gtest/gtest.h>

#include <chrono>

#include "auth/auth.h"
#include "base/clock.h"
#include "base/state_store.h"
#include "commands/dispatch.h"
#include "commands/families.h"
#include "config/config.h"
#include "contacts/device_id.h"
#include "relay/identity.h"
#include "support/command_call.h"
#include "support/loopback_server.h"
#include "support/memory_credential_store.h"
#include "vault/registry.h"
#include "vault/settings_handle.h"

namespace vantlecor::commands {
namespace {

class RelayCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    app_->manage(registry_);
    app_->manage<platform::CredentialStore>(store_);
  }

  Answer call(const std::string& name) { return vantlecor::test::call_command(app_, name); }
  // A program state of its own whose built-in service address is `base`.
  void use_cloud(const std::string& base) {
    app_ = std::make_shared<base::StateStore>();
    SetUp();
    auth::AuthOptions options;
    options.default_base_url = base;
    auth_ = std::make_shared<auth::Auth>(
        store_, clock_, nullptr, nullptr, [](std::move_only_function<void()> f) { f(); }, options);
    app_->manage(auth_);
  }
  void mount_with_cloud_ai(bool enabled) {
    config::Config record = config::config_default();
    record.cloud_inference.enabled = enabled;
    registry_->install(
        vault::MountedVault{"0123456789abcdef", nullptr, std::make_shared<vault::SettingsHandle>(record), nullptr});
  }

  base::ManualClock clock_;
  std::shared_ptr<base::StateStore> app_ = std::make_shared<base::StateStore>();
  std::shared_ptr<vault::VaultRegistry> registry_ = std::make_shared<vault::VaultRegistry>();
  std::shared_ptr<vantlecor::test::MemoryCredentialStore> store_ =
      std::make_shared<vantlecor::test::MemoryCredentialStore>();
  std::shared_ptr<auth::Auth> auth_;
};

TEST_F(RelayCommands, IdentityCarriesVersionDeviceIdCapabilitiesAndTheCloudFlag) {
  const auto device_id = contacts::device_id_get_or_mint(*store_).value();
  auto unmounted = call("daemon_identity");
  ASSERT_TRUE(unmounted) << unmounted.error().message;
  EXPECT_EQ(*unmounted, (Json{{"clientVersion", "1.9.6"},
                              {"deviceId", device_id},
                              {"capabilities", {"agent-loop-v1", "mobile-chat-v1"}},
                              {"cloudInferenceEnabled", true}}));
  // The capability list keeps its order, whatever the settings.
  mount_with_cloud_ai(false);
  auto off = call("daemon_identity");
  ASSERT_TRUE(off);
  EXPECT_EQ((*off)["cloudInferenceEnabled"], false);
  EXPECT_EQ((*off)["capabilities"], (Json{"agent-loop-v1", "mobile-chat-v1"}));
  // Never cached: the next call reads the setting again.
  vault::vault_config(*registry_)->write([](config::Config& c) { c.cloud_inference.enabled = true; });
  EXPECT_EQ((*call("daemon_identity"))["cloudInferenceEnabled"], true);

  // The relay device id names the same installation.
  EXPECT_EQ(relay::mobile_chat_desktop_device_id(*store_).value(), "d-desktop-" + device_id);
  EXPECT_EQ(relay::mobile_chat_desktop_device_id(*store_).value(), "d-desktop-" + device_id);
}

TEST(RelayIdentity, AFailedDeviceIdReadNamesItsCause) {
  const base::Result<std::string> broken = base::fail("keyring locked");
  auto identity = relay::daemon_identity(broken, true);
  ASSERT_FALSE(identity);
  EXPECT_EQ(identity.error().chain(), "failed to read or mint device id: keyring locked");
  auto relay_id = relay::relay_device_id(broken);
  ASSERT_FALSE(relay_id);
  EXPECT_EQ(relay_id.error().chain(), "no install id: keyring locked");
}

TEST_F(RelayCommands, ProbeAnswersTrueForAnyStatusAndFalseWhenNothingAnswers) {
  // Never a failure, even before the sign-in component is registered.
  EXPECT_EQ(*call("cloud_probe"), false);
  vantlecor::test::LoopbackServer cloud;
  cloud.handle("HEAD", "/", [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
  use_cloud(cloud.url(""));
  EXPECT_EQ(*call("cloud_probe"), true);
  EXPECT_EQ(cloud.requests().size(), 1u);
  // No vault and no session are needed; the configured address is not followed.
  mount_with_cloud_ai(true);
  vault::vault_config(*registry_)->write([](config::Config& c) {
    c.cloud_inference.api_base_url = "https://eu.api.vantlecor.app";
  });
  EXPECT_EQ(*call("cloud_probe"), true);
  EXPECT_EQ(cloud.requests().size(), 2u);

  use_cloud("http://127.0.0.1:" + std::to_string(vantlecor::test::unused_loopback_port()));
  EXPECT_EQ(*call("cloud_probe"), false);
}

TEST_F(RelayCommands, ProbeGivesUpAfterAboutThreeSecondsOfSilence) {
  vantlecor::test::SilentListener silent;
  use_cloud(silent.url());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(*call("cloud_probe"), false);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(2500));
  EXPECT_LT(took, std::chrono::milliseconds(5000));
}

}  // namespace
}  // namespace vantlecor::commands

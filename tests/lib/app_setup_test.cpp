#include <gtest/gtest.h>

#include <mutex>

#include <nlohmann/json.hpp>

#include "auth/auth.h"
#include "inbound/audit_log.h"
#include "ipc_rate_limiter/ipc_rate_limiter.h"
#include "lib/app_setup.h"
#include "lib/run_events.h"
#include "shell/auxiliary_windows.h"
#include "shell/headless_shell.h"
#include "support/log_capture.h"
#include "support/memory_credential_store.h"
#include "support/test_jwt.h"
#include "vault/lifecycle/hud_position_cache.h"
#include "vault/lifecycle/services.h"
#include "vault/registry.h"
#include "vault/secrets.h"
#include "vault/token_subject.h"

namespace vantlecor::lib {
namespace {

struct Pages final : shell::PageHost {
  std::vector<std::string> opened;
  std::string open_page(std::string_view label, std::string_view) override {
    opened.emplace_back(label);
    return std::string(label);
  }
  void close_page(std::string_view) override {}
  void push_event(std::string_view, std::string_view, const std::string&) override {}
};

// Records the users whose vault it was asked to mount.
struct RecordingVault final : auth::VaultActivator {
  std::mutex mutex;
  std::vector<std::string> mounted;
  base::Status activate(const std::string& user_id) override {
    std::lock_guard lock(mutex);
    mounted.push_back(user_id);
    return {};
  }
  void deactivate() override {}
};

class AppSetup : public ::testing::Test {
 public:
  // The loops set-up started run on this fixture's clock, which goes before the store.
  ~AppSetup() override {
    if (auto loops = state.get<MaintenanceLoops>()) {
      loops->backfill.stop();
      loops->retention.stop();
    }
  }
  void SetUp() override {
    ASSERT_TRUE(shell.create_window({.label = "main", .url = "/index.html", .visible = true, .focus = true}));
  }
  SetupOptions options() {
    SetupOptions o;
    o.credential_store = store;
    o.vault = vault;
    o.clock = &clock;
    o.spawn = [this](std::move_only_function<void()> task) { spawned.push_back(std::move(task)); };
    o.auth.default_base_url = "http://127.0.0.1:9";
    return o;
  }
  void store_session(const std::string& subject, std::int64_t exp) {
    store->put(vault::kCredentialService, auth::kEmailEntry, platform::secret_from_text("u@example.org"));
    store->put(vault::kCredentialService, auth::auth_jwt_key("u@example.org"),
               platform::secret_from_text(test::test_jwt(subject, exp)));
  }
  std::int64_t now() const {
    return std::chrono::duration_cast<std::chrono::seconds>(clock.now().time_since_epoch()).count();
  }

  test::LogCapture logs;
  Pages pages;
  shell::HeadlessShell shell{pages};
  base::StateStore state;
  std::shared_ptr<test::MemoryCredentialStore> store = std::make_shared<test::MemoryCredentialStore>();
  std::shared_ptr<RecordingVault> vault = std::make_shared<RecordingVault>();
  base::ManualClock clock{std::chrono::sys_seconds(std::chrono::seconds(1'800'000'000))};
  std::vector<std::move_only_function<void()>> spawned;
};

TEST_F(AppSetup, EverythingIsInPlaceBeforeTheBootSignInWhichComesLast) {
  ASSERT_TRUE(app_setup(shell, state, options()));

  // Only the boot task was started, and it has not run: every handle and window exists first.
  ASSERT_EQ(spawned.size(), 1u);
  EXPECT_TRUE(state.get<ipc_rate_limiter::IpcRateLimiter>());
  ASSERT_TRUE(state.get<vault::VaultRegistry>());
  EXPECT_FALSE(vault::vault_active_user(*state.get<vault::VaultRegistry>()));
  EXPECT_TRUE(state.get<vault::lifecycle::DocumentIndexerSlot>());
  EXPECT_EQ(state.get<platform::CredentialStore>(), store);
  EXPECT_TRUE(state.get<auth::Auth>());
  EXPECT_EQ(state.get<auth::VaultActivator>(), vault);
  EXPECT_EQ(state.get<platform::Shell>().get(), &shell);
  EXPECT_TRUE(state.get<vault::lifecycle::HudPositionCache>());
  EXPECT_EQ(pages.opened.size(), 8u);
  EXPECT_TRUE(vault->mounted.empty());

  store_session("user-7", now() + 3600);
  spawned[0]();
  EXPECT_EQ(vault->mounted, std::vector<std::string>{vault::vault_user_id_for_subject("user-7")});
}

TEST_F(AppSetup, BootSignInRunsSignedOutWhenTheStoredSessionHasExpired) {
  ASSERT_TRUE(app_setup(shell, state, options()));
  store_session("user-7", now());  // expiring this very second counts as expired
  spawned.at(0)();
  EXPECT_TRUE(vault->mounted.empty());
  EXPECT_EQ(logs.count("no valid JWT at boot — running signed-out"), 1);
}

TEST_F(AppSetup, MaintenanceLoopsWaitForTheBootSignInAndStopAtExit) {
  ASSERT_TRUE(app_setup(shell, state, options()));
  EXPECT_TRUE(state.get<inbound::ProjectTimeAttributionSlot>());
  auto loops = state.get<MaintenanceLoops>();
  ASSERT_TRUE(loops);
  // Both wait for the boot sign-in, at most a day.
  ASSERT_TRUE(clock.wait_for_sleepers(2));
  clock.advance(std::chrono::hours(23));
  ASSERT_TRUE(clock.wait_for_sleepers(2));
  spawned.at(0)();  // signed out: each loop makes its first pass without a vault and sleeps again
  ASSERT_TRUE(clock.wait_for_sleepers(2));
  EXPECT_TRUE(loops->backfill.running());
  EXPECT_TRUE(loops->retention.running());
  app_on_run_event(state, {.kind = RunEventKind::ExitRequested}, {.clock = &clock});
  EXPECT_FALSE(loops->backfill.running());
  EXPECT_FALSE(loops->retention.running());
}

TEST_F(AppSetup, AuxiliaryWindowsAreCreatedHiddenWithTheirOwnShape) {
  (void)shell.focus("main");
  ASSERT_TRUE(app_setup(shell, state, options()));
  // Every auxiliary window is a hidden, frameless overlay serving the one UI page; its shape
  // fits what it shows.
  ASSERT_EQ(shell::auxiliary_windows().size(), 7u);
  for (const auto& aux : shell::auxiliary_windows()) {
    const std::string& label = aux.options.label;
    SCOPED_TRACE(label);
    auto w = shell.window(label);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->options.url, "/index.html");
    EXPECT_FALSE(w->title.empty());
    EXPECT_FALSE(w->visible);
    EXPECT_FALSE(w->focused);
    EXPECT_FALSE(w->options.decorations);
    EXPECT_TRUE(w->options.always_on_top);
    EXPECT_TRUE(w->options.skip_taskbar);
    EXPECT_GT(w->width, 0);
    EXPECT_GT(w->height, 0);
    EXPECT_LE(w->options.min_width, w->width);
    EXPECT_LE(w->options.min_height, w->height);
    // A see-through window draws no shadow (it would outline nothing), and only a see-through
    // window lets the mouse through.
    if (w->options.transparent) {
      EXPECT_FALSE(w->options.shadow);
    }
    if (w->ignores_cursor) {
      EXPECT_TRUE(w->options.transparent);
    }
    EXPECT_EQ(w->ignores_cursor, label == "compose-caret");
    EXPECT_EQ(w->options.resizable, label == "sidekick-panel");
  }
  // The pages that paint a see-through surface get see-through windows.
  for (const char* label : {"dictate-hud", "compose-caret", "launcher-dock"}) {
    EXPECT_TRUE(shell.window(label)->options.transparent) << label;
  }
  EXPECT_EQ(std::pair(shell.window("suggestion-toast")->x, shell.window("suggestion-toast")->y), std::pair(1500, 16));
  EXPECT_TRUE(shell.window("main")->focused);  // the focus stays where it was

  // A second run of a creator leaves the existing window unchanged.
  ASSERT_TRUE(shell.set_title("dictate-hud", "changed"));
  ASSERT_TRUE(shell::ensure_auxiliary_window(shell, shell::auxiliary_windows()[2]));
  EXPECT_EQ(shell.window("dictate-hud")->title, "changed");
}

TEST_F(AppSetup, ExtraWindowsAreHiddenAndTheirLabelsMustBeSafeFileNames) {
  SetupOptions o = options();
  o.extra_windows = {"meeting-hud", "../escape", "dictate-hud"};
  ASSERT_TRUE(app_setup(shell, state, std::move(o)));
  ASSERT_TRUE(shell.window("meeting-hud"));
  EXPECT_FALSE(shell.window("meeting-hud")->visible);
  EXPECT_FALSE(shell.window("../escape"));
  EXPECT_EQ(logs.count("failed to create extra window"), 1);
  EXPECT_EQ(pages.opened.size(), 9u);  // main, the seven, meeting-hud
}

TEST_F(AppSetup, LinksReportedByTheShellReachTheSignInCallback) {
  ASSERT_TRUE(app_setup(shell, state, options()));
  shell.trigger(kDeepLinkEvent, nlohmann::json::array({"vantlecor://callback?token=secret&state=forged"}));
  EXPECT_EQ(logs.count("deep-link OAuth callback CSRF state mismatch — rejecting"), 1);
  for (const auto& e : logs.events()) {
    for (const auto& [name, value] : e.fields) EXPECT_EQ(value.find("secret"), std::string::npos) << e.message;
  }
  EXPECT_TRUE(vault->mounted.empty());
}

TEST_F(AppSetup, MissingPartsFailSetUpWithTheFatalText) {
  SetupOptions o = options();
  o.credential_store = nullptr;
  auto done = app_setup(shell, state, std::move(o));
  ASSERT_FALSE(done);
  EXPECT_EQ(setup_failure_text(done.error()),
            "Failed to setup app: error encountered during setup hook: set-up needs a clock, a task runner and a "
            "credential store");
  EXPECT_FALSE(state.get<vault::VaultRegistry>());
}

}  // namespace
}  // namespace vantlecor::lib

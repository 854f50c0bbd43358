#include "vault/registry.h"

#include <thread>

#include <gtest/gtest.h>

#include "base/state_store.h"
#include "screenshots/db.h"
#include "storage/database.h"
#include "support/log_capture.h"
#include "vault/lifecycle/gate.h"
#include "vault/lifecycle/services.h"

namespace vantlecor::vault {
namespace {

using lifecycle::DocumentIndexer;
using lifecycle::DocumentIndexerSlot;

// Real handles without a database behind them (the registry only holds and releases them);
// the test observes their lifetime through `alive`.
template <class T>
std::shared_ptr<T> handle(std::weak_ptr<void>& alive) {
  auto made = std::make_shared<T>(storage::Connection{});
  alive = made;
  return made;
}

MountedVault entry(const std::string& user, std::weak_ptr<void>& storage_alive, bool with_frames = true) {
  std::weak_ptr<void> unused;
  MountedVault v;
  v.user_id_hash = user;
  v.storage = handle<storage::Storage>(storage_alive);
  if (with_frames) v.frames_db = handle<screenshots::FramesDb>(unused);
  return v;
}

struct FakeIndexer : DocumentIndexer {
  int stops = 0;
  void stop() override { ++stops; }
};

TEST(VaultRegistry, AccessorsAnswerNoneWhileSignedOut) {
  VaultRegistry r;
  EXPECT_FALSE(vault_active_snapshot(r));
  EXPECT_FALSE(vault_active_user(r));
  EXPECT_EQ(vault_config(r), nullptr);
  EXPECT_EQ(vault_storage(r), nullptr);
  EXPECT_EQ(vault_frames_db(r), nullptr);
}

TEST(VaultRegistry, InstallLogsMountedOrSwitchedButNothingForTheSameUser) {
  test::LogCapture logs;
  VaultRegistry r;
  std::weak_ptr<void> a, b;
  vault_registry_install(r, entry("aaaaaaaaaaaaaaaa", a));
  vault_registry_install(r, entry("aaaaaaaaaaaaaaaa", a));
  vault_registry_install(r, entry("bbbbbbbbbbbbbbbb", b, /*with_frames=*/false));
  EXPECT_EQ(logs.messages("vantlecor_desktop_lib::vault"),
            (std::vector<std::string>{"vault mounted", "vault switched"}));
  EXPECT_EQ(logs.find("vault mounted")->fields.at("user_id_hash"), "aaaaaaaaaaaaaaaa");
  auto sw = logs.find("vault switched");
  EXPECT_EQ(sw->fields.at("from"), "aaaaaaaaaaaaaaaa");
  EXPECT_EQ(sw->fields.at("to"), "bbbbbbbbbbbbbbbb");
  EXPECT_TRUE(a.expired());  // the replaced entry's references are released

  EXPECT_EQ(vault_active_user(r), "bbbbbbbbbbbbbbbb");
  EXPECT_NE(vault_storage(r), nullptr);
  EXPECT_EQ(vault_frames_db(r), nullptr);  // mounted without a screenshot database
}

TEST(VaultRegistry, ASnapshotOutlivesTheUnmountAndTheNextOneSeesNothing) {
  base::StateStore app;
  auto registry = std::make_shared<VaultRegistry>();
  app.manage(registry);
  std::weak_ptr<void> alive;
  vault_registry_install(*registry, entry("aaaaaaaaaaaaaaaa", alive));

  auto held = vault_storage(*registry);
  test::LogCapture logs;
  lifecycle::vault_deactivate(app);
  EXPECT_EQ(logs.count("vault unmounted"), 1);
  EXPECT_EQ(logs.find("vault unmounted")->fields.at("user_id_hash"), "aaaaaaaaaaaaaaaa");
  EXPECT_FALSE(alive.expired());  // the task holding the handle can finish its work
  EXPECT_EQ(vault_storage(*registry), nullptr);
  held.reset();
  EXPECT_TRUE(alive.expired());  // the database closes with its last holder
}

TEST(VaultRegistry, UnmountClearsFlagsAndStopsTheIndexerEvenWithNothingMounted) {
  test::LogCapture logs;
  base::StateStore app;
  auto registry = std::make_shared<VaultRegistry>();
  auto slot = std::make_shared<DocumentIndexerSlot>();
  auto indexer = std::make_shared<FakeIndexer>();
  slot->handle = indexer;
  app.manage(registry);
  app.manage(slot);
  CLOUD_AI_ENABLED = true;
  LAUNCHER_DOCK_ENABLED = true;
  EXPECT_EQ(lifecycle::document_indexer_handle(app), indexer);

  vault_unmount(app);
  EXPECT_FALSE(CLOUD_AI_ENABLED);
  EXPECT_FALSE(LAUNCHER_DOCK_ENABLED);
  EXPECT_EQ(indexer->stops, 1);
  EXPECT_EQ(slot->handle, nullptr);
  EXPECT_EQ(lifecycle::document_indexer_handle(app), nullptr);
  EXPECT_TRUE(logs.messages().empty());

  // Without a registry only the dock flag and the indexer are handled.
  base::StateStore bare;
  CLOUD_AI_ENABLED = true;
  LAUNCHER_DOCK_ENABLED = true;
  vault_unmount(bare);
  EXPECT_TRUE(CLOUD_AI_ENABLED);
  EXPECT_FALSE(LAUNCHER_DOCK_ENABLED);
  CLOUD_AI_ENABLED = false;
  EXPECT_EQ(lifecycle::document_indexer_handle(bare), nullptr);
}

TEST(VaultRegistry, DeactivationsWaitForTheGateAndRunInArrivalOrder) {
  base::StateStore app;
  auto registry = std::make_shared<VaultRegistry>();
  app.manage(registry);
  std::weak_ptr<void> alive;
  vault_registry_install(*registry, entry("aaaaaaaaaaaaaaaa", alive));

  test::LogCapture logs;
  lifecycle::lifecycle_gate().lock();  // an activation in progress
  std::jthread first([&] { lifecycle::vault_deactivate(app); });
  while (lifecycle::lifecycle_gate().waiting() < 1) std::this_thread::yield();
  std::jthread second([&] { lifecycle::vault_deactivate(app); });
  while (lifecycle::lifecycle_gate().waiting() < 2) std::this_thread::yield();
  EXPECT_EQ(vault_active_user(*registry), "aaaaaaaaaaaaaaaa");  // nothing happened yet
  lifecycle::lifecycle_gate().unlock();
  first.join();
  second.join();
  EXPECT_FALSE(vault_active_user(*registry));
  EXPECT_EQ(logs.count("vault unmounted"), 1);  // the second found nothing to unmount
}

}  // namespace
}  // namespace vantlecor::vault

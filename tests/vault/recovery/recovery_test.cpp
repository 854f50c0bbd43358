// The recovery key commands and the restore of a vault from a copy of its folder, on real
// vault folders under temporary data roots: one "machine" makes the backup, another (a fresh
// install signed in as the same user) restores it.
#include "vault/recovery/recovery.h"

#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/fs.h"
#include "base/hash.h"
#include "base/state_store.h"
#include "commands/dispatch.h"
#include "commands/families.h"
#include "config/config.h"
#include "platform/folder_opener.h"
#include "storage/connection.h"
#include "storage/database.h"
#include "storage/vector_extension.h"
#include "support/log_capture.h"
#include "support/memory_credential_store.h"
#include "support/temp_dir.h"
#include "vault/config_store.h"
#include "vault/lifecycle/activation.h"
#include "vault/lifecycle/gate.h"
#include "vault/lifecycle/services.h"
#include "vault/paths.h"
#include "vault/recovery/keyvault.h"
#include "vault/registry.h"
#include "vault/secrets.h"
#include "vault/settings_handle.h"

namespace vantlecor::vault::recovery {
namespace {

namespace fs = std::filesystem;
using commands::build_command_table;
using commands::CommandTable;
using commands::Dispatcher;
using commands::Json;
using shell::Answer;
using shell::answer_error_text;
using test::MemoryCredentialStore;

const std::string kUser = "0123456789abcdef";

struct FakeOpener : platform::FolderOpener {
  std::vector<fs::path> opened;
  std::optional<std::string> error;
  base::Status open_folder(const fs::path& dir) override {
    if (error) return base::fail(*error);
    opened.push_back(dir);
    return {};
  }
};

// One installation: its data root, state, registry and credential store.
struct Machine {
  test::TempDir data;
  base::StateStore app;
  std::shared_ptr<vault::VaultRegistry> registry = std::make_shared<vault::VaultRegistry>();
  std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();

  Machine() {
    app.manage(registry);
    app.manage<platform::CredentialStore>(store);
    app.manage(std::make_shared<vault::lifecycle::DocumentIndexerSlot>());
  }
  // Points the program's data root at this machine.
  void use() const { ::setenv("XDG_DATA_HOME", data.path().c_str(), 1); }
  vault::VaultPaths paths() const {
    use();
    return *vault::vault_paths(kUser);
  }
  std::optional<platform::SecretBytes> secret(const std::string& entry) const {
    return store->peek(vault::kCredentialService, entry);
  }
};

std::map<std::string, std::string> folder_contents(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    // Readers mark the shared-memory index; it carries no data.
    if (e.is_regular_file() && !e.path().string().ends_with("-shm"))
      out[fs::relative(e.path(), dir).string()] = *base::read_file(e.path());
  }
  return out;
}

class Recovery : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(storage::register_vector_extension());
    const char* old = std::getenv("XDG_DATA_HOME");
    if (old != nullptr) saved_env_ = old;
  }
  void TearDown() override {
    for (Machine* m : {&pc1_, &pc2_}) vault::lifecycle::vault_deactivate(m->app);
    if (saved_env_)
      ::setenv("XDG_DATA_HOME", saved_env_->c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
  }

  static void activate(Machine& m) {
    m.use();
    auto done = vault::lifecycle::vault_activate(m.app, kUser);
    ASSERT_TRUE(done) << done.error().chain();
  }
  static void add_item(Machine& m, const std::string& id) {
    auto storage = vault::vault_storage(*m.registry);
    ASSERT_NE(storage, nullptr);
    auto writer = storage->writer.lock();
    ASSERT_TRUE(
        (*writer).exec("INSERT INTO content_items (id, source_type, source_id, timestamp, text_content, "
                       "source_metadata, hash_for_dedup) VALUES ('" +
                       id +
                       "', 'note', 's', "
                       "'2026-12-16T23:00:00Z', 'remember the milk', '{}', 'h" +
                       id + "')"));
  }
  static std::int64_t item_count(Machine& m) {
    auto storage = vault::vault_storage(*m.registry);
    if (!storage) return -1;
    auto reader = storage::storage_read_conn(*storage);
    return storage::query_int64(**reader, "SELECT COUNT(*) FROM content_items")->value_or(-1);
  }
  static bool dock_enabled(Machine& m) {
    return vault::vault_config(*m.registry)->read([](const config::Config& c) { return c.launcher_dock.enabled; });
  }

  // pc1's vault with one item, a changed setting and a recovery key, copied after it was
  // closed, or while it is open (its write-ahead log then holds the item).
  std::string make_backup(bool close_first = true) {
    activate(pc1_);
    add_item(pc1_, "11111111-1111-4111-8111-111111111111");
    const bool dock = !dock_enabled(pc1_);
    const config::Config changed = vault::vault_config(*pc1_.registry)->write([&](config::Config& c) {
      c.launcher_dock.enabled = dock;
      return c;
    });
    EXPECT_TRUE(vault::config_save_file(*pc1_.store, kUser, changed));
    auto key = create_recovery_key(*pc1_.registry, *pc1_.store, clock_);
    EXPECT_TRUE(key.has_value()) << key.error().message;
    if (close_first) vault::lifecycle::vault_deactivate(pc1_.app);
    fs::copy(pc1_.paths().dir, backup_.path() / "Vantlecor backup", fs::copy_options::recursive);
    return key.value_or("");
  }
  fs::path backup_dir() const { return backup_.path() / "Vantlecor backup"; }
  // The launcher-dock switch as the backup's settings hold it (pc1's, made by make_backup).
  bool dock_enabled_in_backup() {
    pc1_.use();
    auto loaded = vault::config_load_for_user(*pc1_.store, kUser);
    return loaded && loaded->config.launcher_dock.enabled;
  }

  // Everything a restore could change on pc2: its vault files and its keys.
  struct Snapshot {
    std::map<std::string, std::string> files;
    std::optional<platform::SecretBytes> db_key, cfg_key;
    bool operator==(const Snapshot&) const = default;
  };
  Snapshot snapshot(const Machine& m) const {
    return {folder_contents(m.paths().dir), m.secret(*vault::db_key_entry_name(kUser)),
            m.secret(vault::config_key_entry_name(kUser))};
  }

  std::optional<std::string> saved_env_;
  test::TempDir backup_;
  base::ManualClock clock_;
  Machine pc1_, pc2_;
};

TEST_F(Recovery, RestoreBringsTheBackupsDataSettingsAndKeysToAFreshInstall) {
  test::LogCapture logs;
  const std::string key = make_backup();
  const std::string backup_key_id =
      vault::recovery::keyvault_read(backup_dir() / "keyvault.json")->value().recovery_key_id;

  activate(pc2_);
  ASSERT_EQ(item_count(pc2_), 0);
  const bool fresh_dock = dock_enabled(pc2_);
  auto restored = restore_from_backup(pc2_.app, backup_dir().string(), "  " + key + "\n");
  ASSERT_TRUE(restored) << restored.error().chain();

  // Mounted again with the backup's data and settings.
  EXPECT_EQ(vault::vault_active_user(*pc2_.registry), kUser);
  EXPECT_EQ(item_count(pc2_), 1);
  EXPECT_NE(dock_enabled(pc2_), fresh_dock);
  EXPECT_EQ(pc2_.secret(*vault::db_key_entry_name(kUser)), pc1_.secret(*vault::db_key_entry_name(kUser)));
  EXPECT_EQ(pc2_.secret(vault::config_key_entry_name(kUser)), pc1_.secret(vault::config_key_entry_name(kUser)));

  // The same recovery key keeps opening the restored folder.
  const auto status = recovery_key_status(*pc2_.registry);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ((*status)["recoveryKeyId"], backup_key_id);
  const auto file = vault::recovery::keyvault_read(pc2_.paths().keyvault)->value();
  EXPECT_TRUE(vault::recovery::keyvault_unwrap(file, *vault::recovery::recovery_key_decode(key)).has_value());

  // Nothing of the swap is left behind, and frames.db is not part of a restore.
  for (const auto& e : fs::directory_iterator(pc2_.paths().dir)) {
    EXPECT_EQ(e.path().filename().string().find(".restore"), std::string::npos) << e.path();
  }

  // The recovery key never reaches the log.
  std::string bare = key;
  std::erase(bare, '-');
  for (const auto& e : logs.events()) {
    std::string line = e.message;
    for (const auto& [name, value] : e.fields) line += " " + value;
    EXPECT_EQ(line.find(key.substr(0, 9)), std::string::npos) << line;
    EXPECT_EQ(line.find(bare.substr(0, 8)), std::string::npos) << line;
  }
}

TEST_F(Recovery, ACopyTakenWhileTheVaultWasOpenRestoresWhatItsLogHeld) {
  const std::string key = make_backup(/*close_first=*/false);
  ASSERT_TRUE(fs::exists(backup_dir() / "memory.db-wal"));
  activate(pc2_);
  auto restored = restore_from_backup(pc2_.app, backup_dir().string(), key);
  ASSERT_TRUE(restored) << restored.error().chain();
  EXPECT_EQ(item_count(pc2_), 1);
}

TEST_F(Recovery, RefusedRestoresChangeNothing) {
  const std::string key = make_backup();
  std::string wrong_key = key;
  wrong_key[0] = wrong_key[0] == '0' ? '1' : '0';
  const fs::path no_db_key = backup_.path() / "settings only";
  fs::copy(backup_dir(), no_db_key, fs::copy_options::recursive);
  {
    auto file = vault::recovery::keyvault_read(no_db_key / "keyvault.json")->value();
    file.wrapped_db.reset();
    ASSERT_TRUE(base::write_file_atomic(no_db_key / "keyvault.json", vault::recovery::keyvault_to_text(file)));
  }
  const fs::path bad_settings = backup_.path() / "bad settings";
  fs::copy(backup_dir(), bad_settings, fs::copy_options::recursive);
  ASSERT_TRUE(base::write_file_atomic(bad_settings / "config.enc", std::string(64, 'x')));

  activate(pc2_);
  const Snapshot before = snapshot(pc2_);
  struct Case {
    fs::path folder;
    std::string key;
    std::string_view error;
  };
  for (const Case& c : {
           Case{backup_.path(), key, kNoKeyVault},
           Case{backup_dir(), wrong_key, "recovery key did not match this backup"},
           Case{backup_dir(), key.substr(0, 20) + "\n" + key.substr(20), "recovery key is not valid"},
           Case{backup_dir(), key.substr(0, 30), "recovery key has the wrong length"},
           Case{no_db_key, key, kNoDatabaseKey},
           Case{bad_settings, key, "the backup's config.enc does not open with its key"},
       }) {
    auto restored = restore_from_backup(pc2_.app, c.folder.string(), c.key);
    ASSERT_FALSE(restored) << c.error;
    EXPECT_EQ(answer_error_text(restored.error()), c.error);
    EXPECT_EQ(snapshot(pc2_), before) << c.error;
    EXPECT_EQ(vault::vault_active_user(*pc2_.registry), kUser) << c.error;
  }
}

TEST_F(Recovery, AVaultWithContentOrARecoveryKeyIsNotReplaced) {
  const std::string key = make_backup();
  activate(pc2_);
  add_item(pc2_, "22222222-2222-4222-8222-222222222222");
  auto restored = restore_from_backup(pc2_.app, backup_dir().string(), key);
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().message, kVaultExists);
  EXPECT_EQ(item_count(pc2_), 1);

  Machine pc3;
  activate(pc3);
  ASSERT_TRUE(create_recovery_key(*pc3.registry, *pc3.store, clock_).has_value());
  restored = restore_from_backup(pc3.app, backup_dir().string(), key);
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().message, kVaultExists);
  vault::lifecycle::vault_deactivate(pc3.app);
}

TEST_F(Recovery, AFailureAfterTheFilesWereSwappedPutsTheOldVaultBack) {
  const std::string key = make_backup();
  activate(pc2_);
  const Snapshot before = snapshot(pc2_);
  // The database key is stored, then the settings key fails.
  pc2_.store->fail(MemoryCredentialStore::Op::Set, "store is locked", 1, vault::config_key_entry_name(kUser));

  auto restored = restore_from_backup(pc2_.app, backup_dir().string(), key);
  ASSERT_FALSE(restored);
  EXPECT_EQ(answer_error_text(restored.error()), "failed to store key in Credential Manager");
  EXPECT_EQ(snapshot(pc2_).db_key, before.db_key);
  EXPECT_EQ(snapshot(pc2_).cfg_key, before.cfg_key);
  EXPECT_FALSE(fs::exists(pc2_.paths().keyvault));

  // The old vault is mounted again and usable.
  EXPECT_EQ(vault::vault_active_user(*pc2_.registry), kUser);
  EXPECT_EQ(item_count(pc2_), 0);
  add_item(pc2_, "33333333-3333-4333-8333-333333333333");
  EXPECT_EQ(item_count(pc2_), 1);

  // A later attempt is refused now that the vault has content.
  EXPECT_EQ(restore_from_backup(pc2_.app, backup_dir().string(), key).error().message, kVaultExists);
}

// A restore killed after any of its renames or key writes leaves a vault that mounts at the
// next start with either its old data (and the restore can run again) or the backup's, never
// neither; nothing of the swap, and no temporary file of a killed save, is left.
TEST_F(Recovery, ARestoreKilledAtAnyStepMountsOldOrBackupDataAtTheNextStart) {
  const std::string key = make_backup();
  int old_data = 0, backup_data = 0;
  for (int step = 1;; ++step) {
    SCOPED_TRACE(step);
    ASSERT_LT(step, 30);
    auto machine = std::make_unique<Machine>();
    Machine& m = *machine;
    activate(m);
    crash_restore_after_for_tests(step);
    auto restored = restore_from_backup(m.app, backup_dir().string(), key);
    crash_restore_after_for_tests(0);
    if (restored) {  // past the last step: the restore went through whole
      vault::lifecycle::vault_deactivate(m.app);
      break;
    }
    ASSERT_EQ(restored.error().message, kCrashed);
    EXPECT_FALSE(vault::vault_active_user(*m.registry).has_value());
    std::ofstream(m.paths().dir / ".config.enc.tmp-0123456789ab") << "half a save";

    activate(m);  // the next start
    const std::int64_t items = item_count(m);
    ASSERT_TRUE(items == 0 || items == 1) << items;
    if (items == 1) {
      ++backup_data;
      EXPECT_EQ(m.secret(*vault::db_key_entry_name(kUser)), pc1_.secret(*vault::db_key_entry_name(kUser)));
      EXPECT_EQ(m.secret(vault::config_key_entry_name(kUser)), pc1_.secret(vault::config_key_entry_name(kUser)));
      EXPECT_EQ(dock_enabled(m), dock_enabled_in_backup());
    } else {
      ++old_data;
      auto again = restore_from_backup(m.app, backup_dir().string(), key);
      ASSERT_TRUE(again) << again.error().chain();
      EXPECT_EQ(item_count(m), 1);
    }
    for (const auto& e : fs::directory_iterator(m.paths().dir)) {
      const std::string name = e.path().filename().string();
      EXPECT_FALSE(name.starts_with(".restore") || name.find(".tmp-") != std::string::npos) << name;
    }
    for (const std::string& entry : {*vault::db_key_entry_name(kUser), vault::config_key_entry_name(kUser)}) {
      EXPECT_FALSE(m.secret(entry + ".restore-previous").has_value());
      EXPECT_FALSE(m.secret(entry + ".restore-incoming").has_value());
    }
    vault::lifecycle::vault_deactivate(m.app);
  }
  EXPECT_GT(old_data, 0);
  EXPECT_GT(backup_data, 0);
}

// The whole road back from a lost database key: the mount is refused with its message, the
// restore with the recovery key still runs for that user (nothing else does), and the vault
// mounts again with its data.
TEST_F(Recovery, ALostDatabaseKeyIsBroughtBackWithTheRecoveryKey) {
  activate(pc1_);
  add_item(pc1_, "22222222-2222-4222-8222-222222222222");
  auto key = create_recovery_key(*pc1_.registry, *pc1_.store, clock_);
  ASSERT_TRUE(key.has_value());
  vault::lifecycle::vault_deactivate(pc1_.app);
  ASSERT_TRUE(pc1_.store->remove(vault::kCredentialService, *vault::db_key_entry_name(kUser)).has_value());

  pc1_.use();
  auto refused = vault::lifecycle::vault_activate(pc1_.app, kUser);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().chain().find("db-key credential is missing but the vault database"), std::string::npos)
      << refused.error().chain();
  EXPECT_EQ(recovery_key_status(*pc1_.registry).error().message, kNotSignedIn);

  auto restored = restore_from_backup(pc1_.app, pc1_.paths().dir.string(), *key);
  ASSERT_TRUE(restored) << restored.error().chain();
  EXPECT_EQ(vault::vault_active_user(*pc1_.registry), kUser);
  EXPECT_EQ(item_count(pc1_), 1);
  EXPECT_TRUE(pc1_.secret(*vault::db_key_entry_name(kUser)).has_value());

  // Signed out, the same restore is refused again.
  vault::lifecycle::vault_deactivate(pc1_.app);
  EXPECT_EQ(restore_from_backup(pc1_.app, pc1_.paths().dir.string(), *key).error().message, kNotSignedIn);
}

TEST_F(Recovery, KeyCommandsAnswerForTheMountedVault) {
  pc1_.use();
  vault::vault_registry_install(*pc1_.registry, vault::MountedVault{kUser, nullptr, nullptr, nullptr});
  pc1_.store->put(vault::kCredentialService, *vault::db_key_entry_name(kUser), platform::SecretBytes(32, 5));
  const fs::path dir = pc1_.paths().dir;

  auto status = recovery_key_status(*pc1_.registry);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(
      status->dump(),
      nlohmann::json(
          {{"configured", false}, {"recoveryKeyId", nullptr}, {"createdAt", nullptr}, {"backupDir", dir.string()}})
          .dump());

  const auto first = create_recovery_key(*pc1_.registry, *pc1_.store, clock_);
  ASSERT_TRUE(first.has_value()) << first.error().message;
  const std::string first_file = *base::read_file(pc1_.paths().keyvault);
  const auto written = vault::recovery::keyvault_read(pc1_.paths().keyvault)->value();
  status = recovery_key_status(*pc1_.registry);
  EXPECT_EQ((*status)["configured"], true);
  EXPECT_EQ((*status)["recoveryKeyId"], written.recovery_key_id);
  EXPECT_EQ((*status)["createdAt"], "2026-01-01T00:00:00Z");

  const auto again = create_recovery_key(*pc1_.registry, *pc1_.store, clock_);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message, kKeyExists);
  EXPECT_EQ(*base::read_file(pc1_.paths().keyvault), first_file);

  const auto second = regenerate_recovery_key(*pc1_.registry, *pc1_.store, clock_);
  ASSERT_TRUE(second.has_value());
  const auto replaced = vault::recovery::keyvault_read(pc1_.paths().keyvault)->value();
  EXPECT_EQ(vault::recovery::keyvault_unwrap(replaced, *vault::recovery::recovery_key_decode(*first)).error().message,
            "recovery key did not match this backup");
  EXPECT_TRUE(vault::recovery::keyvault_unwrap(replaced, *vault::recovery::recovery_key_decode(*second)).has_value());

  // A damaged file: only the outermost text reaches the caller.
  ASSERT_TRUE(base::write_file_atomic(pc1_.paths().keyvault, "not json"));
  status = recovery_key_status(*pc1_.registry);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(answer_error_text(status.error()), "failed to parse keyvault.json");

  // Regenerating with no file creates one.
  fs::remove(pc1_.paths().keyvault);
  EXPECT_TRUE(regenerate_recovery_key(*pc1_.registry, *pc1_.store, clock_).has_value());
  EXPECT_TRUE(fs::exists(pc1_.paths().keyvault));
}

TEST_F(Recovery, ConcurrentCreatesMakeExactlyOneKey) {
  pc1_.use();
  vault::vault_registry_install(*pc1_.registry, vault::MountedVault{kUser, nullptr, nullptr, nullptr});
  pc1_.store->put(vault::kCredentialService, *vault::db_key_entry_name(kUser), platform::SecretBytes(32, 5));
  std::vector<std::future<base::Result<std::string>>> calls;
  for (int i = 0; i < 8; ++i) {
    calls.push_back(
        std::async(std::launch::async, [&] { return create_recovery_key(*pc1_.registry, *pc1_.store, clock_); }));
  }
  std::vector<std::string> keys;
  for (auto& call : calls) {
    auto key = call.get();
    if (key)
      keys.push_back(*key);
    else
      EXPECT_EQ(key.error().message, kKeyExists);
  }
  ASSERT_EQ(keys.size(), 1u);
  const auto file = vault::recovery::keyvault_read(pc1_.paths().keyvault)->value();
  EXPECT_TRUE(vault::recovery::keyvault_unwrap(file, *vault::recovery::recovery_key_decode(keys[0])).has_value());
}

TEST_F(Recovery, RevealOpensTheVaultFolderCreatingItFirst) {
  pc1_.use();
  vault::vault_registry_install(*pc1_.registry, vault::MountedVault{kUser, nullptr, nullptr, nullptr});
  FakeOpener opener;
  ASSERT_FALSE(fs::exists(pc1_.paths().dir));
  ASSERT_TRUE(reveal_backup_folder(*pc1_.registry, opener));
  EXPECT_TRUE(fs::is_directory(pc1_.paths().dir));
  EXPECT_EQ(opener.opened, std::vector<fs::path>{pc1_.paths().dir});

  opener.error = "no file manager";
  EXPECT_EQ(reveal_backup_folder(*pc1_.registry, opener).error().message, "no file manager");

  // A file where the accounts folder should be.
  vault::vault_registry_install(*pc2_.registry, vault::MountedVault{kUser, nullptr, nullptr, nullptr});
  const fs::path accounts = pc2_.paths().dir.parent_path();
  fs::create_directories(accounts.parent_path());
  ASSERT_TRUE(base::write_file_atomic(accounts, "in the way"));
  EXPECT_EQ(reveal_backup_folder(*pc2_.registry, opener).error().message,
            "failed to create vault dir at " + pc2_.paths().dir.string());
}

TEST_F(Recovery, CommandsAnswerNotSignedInAndCheckTheirArguments) {
  pc1_.use();
  auto table = build_command_table();
  ASSERT_TRUE(table.has_value());
  auto state = std::make_shared<base::StateStore>();
  state->manage(pc1_.registry);
  state->manage<platform::CredentialStore>(pc1_.store);
  state->manage<platform::FolderOpener>(std::make_shared<FakeOpener>());
  Dispatcher dispatcher(std::make_shared<const CommandTable>(std::move(*table)), state);

  const Json restore_args = {{"folder", backup_.path().string()}, {"recoveryKey", "x"}};
  for (const auto& [name, args] : std::vector<std::pair<std::string, Json>>{{"create_recovery_key", Json::object()},
                                                                            {"regenerate_recovery_key", Json::object()},
                                                                            {"recovery_key_status", Json::object()},
                                                                            {"restore_from_backup", restore_args},
                                                                            {"reveal_backup_folder", Json::object()}}) {
    Answer a = dispatcher.call(name, args);
    ASSERT_FALSE(a.has_value()) << name;
    EXPECT_EQ(answer_error_text(a.error()), "not signed in") << name;
  }
  Answer missing = dispatcher.call("restore_from_backup", Json{{"folder", "x"}});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message.rfind("invalid args `recoveryKey` for command `restore_from_backup`", 0), 0u)
      << missing.error().message;

  vault::vault_registry_install(*pc1_.registry, vault::MountedVault{kUser, nullptr, nullptr, nullptr});
  Answer status = dispatcher.call("recovery_key_status", Json::object());
  ASSERT_TRUE(status.has_value()) << status.error().message;
  EXPECT_EQ((*status)["configured"], false);
  vault::vault_unmount(*state);
}

}  // namespace
}  // namespace vantlecor::vault::recovery

#include "vault/migration/legacy.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/log_capture.h"
#include "support/memory_credential_store.h"
#include "support/temp_dir.h"
#include "vault/paths.h"
#include "vault/secrets.h"
#include "vault_test_support.h"

namespace vantlecor::vault::migration {
namespace {

using test::kService;
using test::kUser;
using test::read_file;
using test::write_file;

namespace fs = std::filesystem;
using test::MemoryCredentialStore;

const std::string kOther = "fedcba9876543210";
platform::SecretBytes bytes(std::size_t n, std::uint8_t fill) { return platform::SecretBytes(n, fill); }

class LegacyAdoption : public ::testing::Test {
 protected:
  VaultPaths paths_for(const std::string& user) const {
    const fs::path dir = tmp_.path() / "accounts" / user;
    return VaultPaths{dir, dir / "memory.db", dir / "frames.db", dir / "config.enc", dir / "keyvault.json"};
  }
  fs::path root() const { return tmp_.path(); }
  void legacy_files() {
    write_file(root() / "memory.db", "DB");
    write_file(root() / "memory.db-wal", "WAL");
    write_file(root() / "memory.db-journal", "JOURNAL");
    write_file(root() / "memory.db-shm", "SHM");
    write_file(root() / "config.enc", "CFG");
  }
  void legacy_keys() {
    store_.put(kService, "db-key", bytes(32, 1));
    store_.put(kService, "config-key", bytes(32, 2));
  }

  test::TempDir tmp_;
  MemoryCredentialStore store_;
  test::LogCapture logs_;
};

TEST_F(LegacyAdoption, MovesBothFilesWithTheDatabaseLogsAndCopiesTheKeys) {
  legacy_files();
  legacy_keys();
  const auto p = paths_for(kUser);
  ASSERT_TRUE(legacy_vault_migration(store_, kUser, p));

  EXPECT_EQ(read_file(p.db), "DB");
  EXPECT_EQ(read_file(fs::path(p.db.string() + "-wal")), "WAL");
  EXPECT_EQ(read_file(fs::path(p.db.string() + "-journal")), "JOURNAL");
  EXPECT_EQ(read_file(p.config), "CFG");
  for (const char* name : {"memory.db", "memory.db-wal", "memory.db-journal", "memory.db-shm", "config.enc"}) {
    EXPECT_FALSE(fs::exists(root() / name)) << name;  // moved, or (-shm) removed by the clean-up
  }
  EXPECT_EQ(store_.peek(kService, "db-key-" + kUser), bytes(32, 1));
  EXPECT_EQ(store_.peek(kService, "config-key-" + kUser), bytes(32, 2));
  EXPECT_FALSE(store_.peek(kService, "db-key"));
  EXPECT_FALSE(store_.peek(kService, "config-key"));
  EXPECT_EQ(read_file(root() / "accounts" / ".legacy_owner"), kUser);

  EXPECT_EQ(logs_.messages("vantlecor_desktop_lib::vault::migration"),
            (std::vector<std::string>{"adopted legacy encrypted memory.db into per-user vault",
                                      "adopted legacy config.enc into per-user vault",
                                      "removed orphan legacy file (duplicate of migrated data)"}));
  EXPECT_EQ(logs_.find("adopted legacy config.enc into per-user vault")->fields.at("user_id_hash"), kUser);
}

TEST_F(LegacyAdoption, AFileWithoutItsKeyStaysInPlaceForEveryLaterActivation) {
  legacy_files();
  store_.put(kService, "config-key", bytes(32, 2));  // no "db-key"
  const auto p = paths_for(kUser);
  ASSERT_TRUE(legacy_vault_migration(store_, kUser, p));
  EXPECT_EQ(logs_.count("legacy memory.db exists but legacy db-key is missing — file left in place; user gets a "
                        "fresh per-user DB"),
            1);
  EXPECT_EQ(read_file(p.config), "CFG");
  EXPECT_FALSE(fs::exists(p.db));

  // The mount creates a fresh database; later activations of this and another account run
  // again and must never remove the old database or its side files.
  write_file(p.db, "fresh");
  ASSERT_TRUE(legacy_vault_migration(store_, kUser, p));
  ASSERT_TRUE(legacy_vault_migration(store_, kOther, paths_for(kOther)));
  for (const char* name : {"memory.db", "memory.db-wal", "memory.db-journal", "memory.db-shm"}) {
    EXPECT_TRUE(fs::exists(root() / name)) << name;
  }
  EXPECT_EQ(logs_.count("removed orphan legacy file (duplicate of migrated data)"), 0);
  auto claimed = logs_.find("legacy data already claimed by a different account — leaving in place");
  ASSERT_TRUE(claimed);
  EXPECT_EQ(claimed->fields.at("claimed_by"), kUser);
  EXPECT_EQ(claimed->fields.at("attempted_by"), kOther);
  EXPECT_FALSE(fs::exists(paths_for(kOther).dir));
}

TEST_F(LegacyAdoption, LeftoversOfAdoptedFilesAreRemovedOnTheClaimingUsersNextMount) {
  legacy_files();
  legacy_keys();
  const auto p = paths_for(kUser);
  ASSERT_TRUE(legacy_vault_migration(store_, kUser, p));
  write_file(root() / "config.enc", "remnant");                       // e.g. a delete that failed earlier
  write_file(root() / "accounts" / ".legacy_owner", kUser + "\r\n");  // a line end still names this user
  logs_.clear();
  ASSERT_TRUE(legacy_vault_migration(store_, kUser, p));
  EXPECT_FALSE(fs::exists(root() / "config.enc"));
  EXPECT_EQ(logs_.find("removed orphan legacy file (duplicate of migrated data)")->fields.at("path"),
            (root() / "config.enc").string());

  // Another account neither adopts nor deletes, and logs nothing once no legacy file is left.
  logs_.clear();
  ASSERT_TRUE(legacy_vault_migration(store_, kOther, paths_for(kOther)));
  EXPECT_TRUE(logs_.messages().empty());
}

TEST_F(LegacyAdoption, AVaultThatAlreadyHasItsOwnFilesAdoptsNothing) {
  legacy_files();
  legacy_keys();
  const auto p = paths_for(kUser);
  write_file(p.config, "mine");
  ASSERT_TRUE(legacy_vault_migration(store_, kUser, p));
  EXPECT_EQ(read_file(root() / "memory.db"), "DB");
  EXPECT_EQ(read_file(root() / "config.enc"), "CFG");
  EXPECT_EQ(read_file(p.config), "mine");
  EXPECT_FALSE(fs::exists(p.db));
  EXPECT_TRUE(store_.peek(kService, "db-key"));
  EXPECT_FALSE(fs::exists(root() / "accounts" / ".legacy_owner"));
}

TEST_F(LegacyAdoption, AFailedKeyCopyLeavesTheFileInPlaceAndWritesNoMarker) {
  legacy_files();
  legacy_keys();
  store_.fail(MemoryCredentialStore::Op::Set, "store locked", 1, "db-key-" + kUser);
  auto r = legacy_vault_migration(store_, kUser, paths_for(kUser));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "failed to copy legacy db-key under per-user name");
  EXPECT_EQ(read_file(root() / "memory.db"), "DB");
  EXPECT_TRUE(store_.peek(kService, "db-key"));
  EXPECT_FALSE(fs::exists(root() / "accounts" / ".legacy_owner"));
}

TEST_F(LegacyAdoption, AFailedMoveKeepsTheLegacyKeyAndWritesNoMarker) {
  // Vault folders on another file system: a rename cannot cross it.
  const fs::path shm = "/dev/shm";
  struct stat a {
  }, b{};
  if (::stat(shm.c_str(), &a) != 0 || ::stat(tmp_.path().c_str(), &b) != 0 || a.st_dev == b.st_dev) {
    GTEST_SKIP() << "needs a second file system at /dev/shm";
  }
  const fs::path other = shm / tmp_.path().filename();
  fs::create_directories(other);
  fs::create_directory_symlink(other, root() / "accounts");
  write_file(root() / "memory.db", "DB");
  store_.put(kService, "db-key", bytes(32, 1));
  const auto p = paths_for(kUser);
  auto r = legacy_vault_migration(store_, kUser, p);
  fs::remove_all(other);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "failed to move " + (root() / "memory.db").string() + " to " + p.db.string());
  EXPECT_TRUE(r.error().cause);
  EXPECT_EQ(read_file(root() / "memory.db"), "DB");
  EXPECT_TRUE(store_.peek(kService, "db-key"));
  EXPECT_EQ(store_.peek(kService, "db-key-" + kUser), bytes(32, 1));  // the key is copied before the move
}

TEST_F(LegacyAdoption, AStaleLogAtTheDestinationNeverMeetsTheMovedDatabase) {
  write_file(root() / "memory.db", "DB");  // no side files of its own
  store_.put(kService, "db-key", bytes(32, 1));
  const auto p = paths_for(kUser);
  write_file(fs::path(p.db.string() + "-wal"), "foreign");
  ASSERT_TRUE(legacy_vault_migration(store_, kUser, p));
  EXPECT_EQ(read_file(p.db), "DB");
  EXPECT_FALSE(fs::exists(fs::path(p.db.string() + "-wal")));
}

TEST_F(LegacyAdoption, LegacyKeysOfTheWrongLengthCountAsMissing) {
  for (std::size_t n : {16u, 48u}) {
    test::TempDir t;
    MemoryCredentialStore store;
    write_file(t.path() / "config.enc", "CFG");
    store.put(kService, "config-key", bytes(n, 3));
    const fs::path dir = t.path() / "accounts" / kUser;
    VaultPaths p{dir, dir / "memory.db", dir / "frames.db", dir / "config.enc", dir / "keyvault.json"};
    ASSERT_TRUE(legacy_vault_migration(store, kUser, p));
    EXPECT_TRUE(fs::exists(t.path() / "config.enc")) << n;
    EXPECT_FALSE(store.peek(kService, "config-key-" + kUser)) << n;
  }
}

}  // namespace
}  // namespace vantlecor::vault::migration

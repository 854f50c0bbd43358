#include "screenshots/db.h"
#include "vault/frames.h"

#include <cstdlib>

#include <gtest/gtest.h>
#include <openssl/hmac.h>

#include "storage/database.h"
#include "support/memory_credential_store.h"
#include "support/temp_dir.h"
#include "vault/paths.h"
#include "vault_test_support.h"

namespace vantlecor::screenshots {
namespace {

using test::kUser;

using vault::frame_file_key;
using vault::frames_db_open;

// HKDF-SHA256 written out from its definition: extract with a zero salt, one expand block.
Key32 reference_hkdf(const Key32& ikm, std::string_view info) {
  unsigned char salt[32] = {};
  unsigned char prk[32];
  unsigned len = 0;
  HMAC(EVP_sha256(), salt, 32, ikm.data(), ikm.size(), prk, &len);
  std::string msg(info);
  msg.push_back('\x01');
  Key32 out{};
  HMAC(EVP_sha256(), prk, 32, reinterpret_cast<const unsigned char*>(msg.data()), msg.size(), out.data(), &len);
  return out;
}

class FramesDbOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
    ::setenv("XDG_DATA_HOME", tmp_.path().c_str(), 1);
    db_key_.fill(0x42);
  }
  void TearDown() override {
    if (saved_)
      ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
  }
  void provision() {
    store_.put("VantlecorDesktop", "db-key-" + kUser, platform::SecretBytes(db_key_.begin(), db_key_.end()));
  }
  storage::Connection raw_open() {
    auto conn = storage::storage_open_encrypted(vault::vault_paths(kUser)->frames_db, *frames_db_key(db_key_));
    EXPECT_TRUE(conn) << conn.error().chain();
    return std::move(*conn);
  }
  std::int64_t scalar(const storage::Connection& c, std::string_view sql) {
    return storage::query_int64(c, sql)->value_or(-1);
  }

  test::TempDir tmp_;
  std::optional<std::string> saved_;
  test::MemoryCredentialStore store_;
  Key32 db_key_{};
};

TEST_F(FramesDbOpen, KeysAreHkdfOfTheDatabaseKeyWithTwoDifferentLabels) {
  const Key32 a = *frames_db_key(db_key_), b = *frame_file_key_from(db_key_);
  EXPECT_NE(a, b);
  EXPECT_NE(a, db_key_);
  EXPECT_EQ(a, reference_hkdf(db_key_, "vantlecor frames.db v1"));
  EXPECT_EQ(b, reference_hkdf(db_key_, "vantlecor frame file key 1"));

  EXPECT_EQ(*frame_file_key(store_, kUser), std::nullopt);  // no database key stored
  provision();
  EXPECT_EQ(*frame_file_key(store_, kUser), b);
}

TEST_F(FramesDbOpen, AnUnprovisionedVaultCannotOpenIt) {
  auto r = frames_db_open(store_, kUser);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "no frames.db key derivable (vault not provisioned)");
  store_.fail(test::MemoryCredentialStore::Op::Get, "keyring locked");
  r = frames_db_open(store_, kUser);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "read db key for frame-db-key derivation");
}

TEST_F(FramesDbOpen, ANewFileGetsTheWholeSchemaAndVersionTwoAndReopensUnchanged) {
  provision();
  for (int round = 0; round < 2; ++round) {
    auto db = frames_db_open(store_, kUser);
    ASSERT_TRUE(db) << db.error().chain();
  }
  auto c = raw_open();
  EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM pragma_table_info('screen_frames')"), 11);
  EXPECT_EQ(scalar(c,
                   "SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name IN "
                   "('idx_screen_frames_captured_at','idx_screen_frames_text_captured_at')"),
            2);
  EXPECT_EQ(scalar(c, "PRAGMA user_version"), 2);
  EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM sqlite_master WHERE type='table'"), 1);
}

TEST_F(FramesDbOpen, OlderFilesAreBroughtToVersionTwoAndNewerOnesLeftAlone) {
  provision();
  ASSERT_TRUE(vault::vault_ensure_dir(vault::vault_paths(kUser)->dir));
  {
    auto c = raw_open();
    ASSERT_TRUE(
        c.exec("CREATE TABLE screen_frames (id TEXT PRIMARY KEY, captured_at TEXT NOT NULL, app_name TEXT, "
               "window_title TEXT, monitor TEXT, width INTEGER NOT NULL, height INTEGER NOT NULL, "
               "rel_path TEXT NOT NULL, bytes INTEGER NOT NULL, thumb BLOB);"
               "INSERT INTO screen_frames VALUES "
               "('f1','2026-01-01T00:00:00+00:00',NULL,NULL,NULL,1,1,'frames/f1.jpe',29,NULL);"
               "PRAGMA user_version = 1;"));
  }
  ASSERT_TRUE(frames_db_open(store_, kUser));
  {
    auto c = raw_open();
    EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM pragma_table_info('screen_frames') WHERE name='text_captured_at'"), 1);
    EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM screen_frames WHERE id='f1' AND text_captured_at IS NULL"), 1);
    EXPECT_EQ(scalar(c, "PRAGMA user_version"), 2);
    ASSERT_TRUE(c.exec("DROP INDEX idx_screen_frames_text_captured_at; PRAGMA user_version = 5;"));
  }
  ASSERT_TRUE(frames_db_open(store_, kUser));
  auto c = raw_open();
  EXPECT_EQ(scalar(c, "PRAGMA user_version"), 5);
  EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM sqlite_master WHERE name='idx_screen_frames_text_captured_at'"), 0);
}

}  // namespace
}  // namespace vantlecor::screenshots

// The encrypted settings file on disk: exact bytes, atomic replacement, saves that take
// turns, and files that no longer open being kept aside instead of overwritten.
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "base/fs.h"
#include "crypto/cipher.h"
#include "support/memory_credential_store.h"
#include "vault/secrets.h"
#include "vault/settings_file.h"
#include "vault_test_support.h"

namespace vantlecor::vault {
namespace {

using test::kUser;

namespace fs = std::filesystem;
using Store = test::MemoryCredentialStore;
using Op = Store::Op;

constexpr std::string_view kJson = "{\n  \"transcription\": {\n    \"enabled\": true\n  },\n  \"excluded\": []\n}";

class SettingsFile : public ::testing::Test {
 public:
  void SetUp() override {
    std::random_device rd;
    root_ = fs::temp_directory_path() / fmt::format("vantlecor-settings-{:08x}{:08x}", rd(), rd());
    path_ = root_ / "accounts" / std::string(kUser) / "config.enc";
  }
  void TearDown() override { fs::remove_all(root_); }

  std::vector<fs::path> folder_entries() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(path_.parent_path())) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string file_bytes(const fs::path& p) const { return *base::read_file(p); }

  fs::path root_, path_;
  Store store_;
};

TEST_F(SettingsFile, SavesExactlyTheSealedTextAndReadsItBack) {
  ASSERT_TRUE(write_settings_file(store_, kUser, path_, kJson).has_value());  // folder made on the way
  const std::string raw = file_bytes(path_);
  EXPECT_EQ(raw.size(), kJson.size() + 28);
  EXPECT_EQ(folder_entries(), std::vector<fs::path>{"config.enc"});  // no temporary file left behind

  // The file opens with the stored settings key alone, into the very same bytes.
  const auto key = store_.peek("VantlecorDesktop", "config-key-0123456789abcdef");
  ASSERT_TRUE(key.has_value());
  const auto plain = crypto::aead_decrypt(crypto::Bytes(raw.begin(), raw.end()), *key);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(std::string(plain->begin(), plain->end()), kJson);

  const auto read = read_settings_file(store_, kUser, path_);
  ASSERT_TRUE(read.has_value()) << read.error().chain();
  EXPECT_EQ(read->value(), kJson);

  // A second save replaces the file and keeps the key.
  ASSERT_TRUE(write_settings_file(store_, kUser, path_, "{}").has_value());
  EXPECT_EQ(read_settings_file(store_, kUser, path_)->value(), "{}");
  EXPECT_EQ(store_.calls(Op::Set), 1);
}

TEST_F(SettingsFile, NoFileReadsAsNoneWithoutMakingAKey) {
  const auto read = read_settings_file(store_, kUser, path_);
  ASSERT_TRUE(read.has_value());
  EXPECT_FALSE(read->has_value());
  EXPECT_EQ(store_.size(), 0u);
}

// A file that does not open is renamed aside untouched, the read gives none, and the next
// save writes a fresh file beside the kept one.
TEST_F(SettingsFile, UnreadableFilesAreKeptAsideNotOverwritten) {
  const std::vector<std::pair<std::string, std::function<void(SettingsFile&)>>> damages = {
      {"key entry deleted",
       [](SettingsFile& t) {
         ASSERT_TRUE(t.store_.remove("VantlecorDesktop", "config-key-0123456789abcdef").has_value());
       }},
      {"flipped byte",
       [](SettingsFile& t) {
         std::string raw = t.file_bytes(t.path_);
         raw[20] ^= 0x40;
         ASSERT_TRUE(base::write_file_atomic(t.path_, raw).has_value());
       }},
      {"short file", [](SettingsFile& t) { ASSERT_TRUE(base::write_file_atomic(t.path_, "0123456789a").has_value()); }},
  };
  for (const auto& [label, damage] : damages) {
    SCOPED_TRACE(label);
    fs::remove_all(root_);
    ASSERT_TRUE(write_settings_file(store_, kUser, path_, kJson).has_value());
    damage(*this);
    const std::string damaged = file_bytes(path_);

    const auto read = read_settings_file(store_, kUser, path_);
    ASSERT_TRUE(read.has_value()) << read.error().chain();
    EXPECT_FALSE(read->has_value());
    EXPECT_FALSE(fs::exists(path_));
    const auto entries = folder_entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].string().rfind("config.enc.unreadable-", 0), 0u) << entries[0];
    EXPECT_EQ(file_bytes(path_.parent_path() / entries[0]), damaged);

    ASSERT_TRUE(write_settings_file(store_, kUser, path_, "{}").has_value());
    EXPECT_EQ(read_settings_file(store_, kUser, path_)->value(), "{}");
    EXPECT_EQ(folder_entries().size(), 2u);
  }
}

// A store that fails is not a missing key: nothing is minted, the file stays where it is.
TEST_F(SettingsFile, FailingStoreLeavesFileAndKeysAlone) {
  ASSERT_TRUE(write_settings_file(store_, kUser, path_, kJson).has_value());
  const std::string before = file_bytes(path_);
  store_.fail(Op::Get, "Secret Service: timed out");

  const auto read = read_settings_file(store_, kUser, path_);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().chain(), "failed to read Credential Manager: Secret Service: timed out");
  const auto saved = write_settings_file(store_, kUser, path_, "{}");
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().chain(), "failed to read Credential Manager: Secret Service: timed out");

  EXPECT_EQ(store_.calls(Op::Set), 1);  // only the first save's key
  EXPECT_EQ(file_bytes(path_), before);
  EXPECT_EQ(folder_entries(), std::vector<fs::path>{"config.enc"});
}

TEST_F(SettingsFile, SaveFailuresNameTheirStep) {
  // The vault folder's place is taken by a file.
  fs::create_directories(path_.parent_path().parent_path());
  std::ofstream(path_.parent_path()) << "x";
  auto saved = write_settings_file(store_, kUser, path_, kJson);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().message, "failed to create config directory");
  fs::remove(path_.parent_path());

  store_.fail(Op::Set, "collection is locked", 1);
  saved = write_settings_file(store_, kUser, path_, kJson);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().chain(), "failed to store key in Credential Manager: collection is locked");
  EXPECT_FALSE(fs::exists(path_));

  fs::create_directories(path_);  // a folder where the file should go
  saved = write_settings_file(store_, kUser, path_, kJson);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().message, "failed to write config file");
}

// Saves racing for a vault without a key yet still agree on one key, and the file opens.
TEST_F(SettingsFile, ConcurrentSavesShareOneKey) {
  std::vector<std::jthread> savers;
  for (int i = 0; i < 8; ++i) {
    savers.emplace_back([this, i] {
      ASSERT_TRUE(write_settings_file(store_, kUser, path_, fmt::format("{{\"n\": {}}}", i)).has_value());
    });
  }
  savers.clear();
  EXPECT_EQ(store_.calls(Op::Set), 1);
  const auto read = read_settings_file(store_, kUser, path_);
  ASSERT_TRUE(read.has_value() && read->has_value());
  EXPECT_EQ(read->value().rfind("{\"n\": ", 0), 0u);
}

}  // namespace
}  // namespace vantlecor::vault

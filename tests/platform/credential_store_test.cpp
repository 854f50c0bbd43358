// The credential store backends all keep the same contract: three read outcomes, replace on
// write, remove reporting whether something was there. The Secret Service backend runs
// against a real gnome-keyring when the tests run inside scripts/with-session-bus.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "platform/credential_store.h"
#include "platform/file_credential_store.h"
#include "platform/linux/secret_service_store.h"
#include "support/memory_credential_store.h"

namespace vantlecor::platform {
namespace {

namespace fs = std::filesystem;

fs::path fresh_dir(std::string_view tag) {
  std::random_device rd;
  auto dir = fs::temp_directory_path() / fmt::format("vantlecor-{}-{:08x}{:08x}", tag, rd(), rd());
  fs::create_directories(dir);
  return dir;
}

bool in_session_bus() { return std::getenv("VANTLECOR_IN_SESSION_BUS") != nullptr; }

struct Backend {
  std::string label;
  std::function<std::shared_ptr<CredentialStore>(const fs::path& dir)> open;
  friend void PrintTo(const Backend& b, std::ostream* os) { *os << b.label; }
};

class CredentialStoreContract : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    dir_ = fresh_dir("creds");
    // Each run uses its own service name, so parallel runs and earlier runs never meet.
    service_ = fmt::format("VantlecorTest-{}", dir_.filename().string());
    if (GetParam().label == "secret_service") {
      if (!in_session_bus()) GTEST_SKIP() << "run through scripts/with-session-bus to test the Secret Service";
      auto opened = linux_backend::open_secret_service_store();
      // Inside the session bus made for the tests a Secret Service must answer.
      ASSERT_TRUE(opened.has_value()) << opened.error().chain();
      store_ = *opened;
    } else {
      store_ = GetParam().open(dir_);
    }
  }
  void TearDown() override {
    if (store_) {
      for (const char* name :
           {"db-key-0123456789abcdef", "config-key-0123456789abcdef", "cloud_jwt:a@b.example", "db-key", "empty"}) {
        (void)store_->remove(service_, name);
      }
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  fs::path dir_;
  std::string service_;
  std::shared_ptr<CredentialStore> store_;
};

TEST_P(CredentialStoreContract, MissingEntryReadsAsNoneAndRemoveReportsNothingThere) {
  auto got = store_->get(service_, "db-key-0123456789abcdef");
  ASSERT_TRUE(got.has_value()) << got.error().chain();
  EXPECT_FALSE(got->has_value());
  auto removed = store_->remove(service_, "db-key-0123456789abcdef");
  ASSERT_TRUE(removed.has_value()) << removed.error().chain();
  EXPECT_FALSE(*removed);
}

TEST_P(CredentialStoreContract, BinarySecretsRoundTripAndAreReplacedThenRemoved) {
  SecretBytes key(32);
  for (std::size_t i = 0; i < key.size(); ++i)
    key[i] = static_cast<std::uint8_t>(i * 37);  // holds 0x00 and 0xff-range bytes
  key[5] = 0;
  {
    auto st = store_->set(service_, "db-key-0123456789abcdef", key);
    ASSERT_TRUE(st.has_value()) << st.error().chain();
  }
  auto got = store_->get(service_, "db-key-0123456789abcdef");
  ASSERT_TRUE(got.has_value() && got->has_value());
  EXPECT_EQ(**got, key);

  SecretBytes other(16, 0xAB);
  {
    auto st = store_->set(service_, "db-key-0123456789abcdef", other);
    ASSERT_TRUE(st.has_value()) << st.error().chain();
  }
  EXPECT_EQ(**store_->get(service_, "db-key-0123456789abcdef"), other);

  auto removed = store_->remove(service_, "db-key-0123456789abcdef");
  ASSERT_TRUE(removed.has_value());
  EXPECT_TRUE(*removed);
  EXPECT_FALSE(store_->get(service_, "db-key-0123456789abcdef")->has_value());
}

TEST_P(CredentialStoreContract, EntriesAreKeptApartByServiceAndName) {
  {
    auto st = store_->set(service_, "db-key", secret_from_text("legacy"));
    ASSERT_TRUE(st.has_value()) << st.error().chain();
  }
  {
    auto st = store_->set(service_, "cloud_jwt:a@b.example", secret_from_text("token.x.y"));
    ASSERT_TRUE(st.has_value()) << st.error().chain();
  }
  EXPECT_EQ(secret_to_text(**store_->get(service_, "db-key")), "legacy");
  EXPECT_EQ(secret_to_text(**store_->get(service_, "cloud_jwt:a@b.example")), "token.x.y");
  // A name that is a prefix of another, and the same name under another service, are other entries.
  EXPECT_FALSE(store_->get(service_, "db-key-0123456789abcdef")->has_value());
  EXPECT_FALSE(store_->get(service_ + "-other", "db-key")->has_value());
}

TEST_P(CredentialStoreContract, EmptySecretIsAnEntryNotAMissingOne) {
  {
    auto st = store_->set(service_, "empty", SecretBytes{});
    ASSERT_TRUE(st.has_value()) << st.error().chain();
  }
  auto got = store_->get(service_, "empty");
  ASSERT_TRUE(got.has_value());
  ASSERT_TRUE(got->has_value());
  EXPECT_TRUE((*got)->empty());
}

INSTANTIATE_TEST_SUITE_P(
    Backends, CredentialStoreContract,
    ::testing::Values(
        Backend{"memory", [](const fs::path&) { return std::make_shared<test::MemoryCredentialStore>(); }},
        Backend{"file", [](const fs::path& dir) { return make_file_credential_store(dir / "credentials"); }},
        Backend{"secret_service", nullptr}),
    [](const auto& info) { return info.param.label; });

// A second store over the same folder (the MCP bridge, a later run) sees what the first wrote.
TEST(FileCredentialStore, KeepsEntriesPrivateAndShared) {
  const auto root = fresh_dir("filestore");
  const auto dir = root / "credentials";
  auto writer = make_file_credential_store(dir);
  ASSERT_TRUE(writer->set("VantlecorDesktop", "cloud_jwt:someone@example.com", secret_from_text("t")).has_value());

  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  int files = 0;
  for (const auto& item : fs::directory_iterator(dir)) {
    ++files;
    ASSERT_EQ(::stat(item.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Neither the account's address nor any temporary file is left in the folder.
    EXPECT_EQ(item.path().filename().string().find("someone"), std::string::npos);
    EXPECT_EQ(item.path().filename().string().find("tmp"), std::string::npos);
  }
  EXPECT_EQ(files, 1);

  auto reader = make_file_credential_store(dir);
  EXPECT_EQ(secret_to_text(**reader->get("VantlecorDesktop", "cloud_jwt:someone@example.com")), "t");
  fs::remove_all(root);
}

// An entry the store cannot read is a failure, never "no such entry".
TEST(FileCredentialStore, UnreadableEntryIsAFailure) {
  const auto root = fresh_dir("filestore");
  auto store = make_file_credential_store(root / "credentials");
  ASSERT_TRUE(store->set("VantlecorDesktop", "db-key", secret_from_text("x")).has_value());
  for (const auto& item : fs::directory_iterator(root / "credentials")) {
    fs::remove(item.path());
    fs::create_directory(item.path());  // reading a folder fails with an I/O error
  }
  auto got = store->get("VantlecorDesktop", "db-key");
  ASSERT_FALSE(got.has_value());
  EXPECT_NE(got.error().message.find("credential file store"), std::string::npos);
  fs::remove_all(root);
}

TEST(CredentialStoreChoice, FollowsTheSettingAndNeverFallsBackToFiles) {
  const auto root = fresh_dir("choice");
  auto memory = std::make_shared<test::MemoryCredentialStore>();
  auto reachable = [&]() -> base::Result<std::shared_ptr<CredentialStore>> { return memory; };
  auto unreachable = []() -> base::Result<std::shared_ptr<CredentialStore>> {
    return base::fail("Secret Service: The name org.freedesktop.secrets was not provided by any .service files");
  };
  struct Case {
    std::optional<std::string> choice;
    bool secret_service_reachable;
    std::string_view backend;
  };
  const Case cases[] = {
      {std::nullopt, true, "memory"},  // the Secret Service when it answers
      {"file", true, "file"},          // files only when asked, even with a Secret Service
      {"file", false, "file"},
      {std::nullopt, false, "unavailable"},  // nothing answers: no silent fallback to files
      {"", false, "unavailable"},
      {"plaintext", true, "memory"},  // unknown choices are ignored
  };
  for (const auto& c : cases) {
    CredentialStoreEnvironment env{c.choice, root,
                                   c.secret_service_reachable ? std::function(reachable) : std::function(unreachable)};
    auto store = select_credential_store(env);
    EXPECT_EQ(store->backend_name(), c.backend) << c.choice.value_or("<unset>");
  }
  EXPECT_FALSE(fs::exists(file_credential_dir(root)));  // choosing never writes anything

  auto none = select_credential_store({std::nullopt, root, unreachable});
  EXPECT_FALSE(none->available());
  auto got = none->get("VantlecorDesktop", "db-key");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message.rfind("no credential store is available: Secret Service: The name", 0), 0u)
      << got.error().message;
  EXPECT_NE(got.error().message.find("VANTLECOR_CREDENTIAL_STORE=file"), std::string::npos);
  EXPECT_FALSE(none->set("VantlecorDesktop", "db-key", SecretBytes(32)).has_value());
  EXPECT_FALSE(none->remove("VantlecorDesktop", "db-key").has_value());
  fs::remove_all(root);
}

// Inside the tests' session bus the program's own choice lands on the Secret Service.
TEST(CredentialStoreChoice, OpensTheSecretServiceWhenOneAnswers) {
  if (!in_session_bus()) GTEST_SKIP() << "run through scripts/with-session-bus to test the Secret Service";
  if (std::getenv(kCredentialStoreEnv) != nullptr) GTEST_SKIP() << "VANTLECOR_CREDENTIAL_STORE is set";
  const auto root = fresh_dir("choice");
  auto store = open_credential_store(root);
  EXPECT_EQ(store->backend_name(), "secret-service");
  EXPECT_TRUE(store->available());
  fs::remove_all(root);
}

}  // namespace
}  // namespace vantlecor::platform

#include "platform/credential_store.h"

#include <cstdlib>

#include "base/error_kinds.h"
#include "base/log.h"
#include "platform/file_credential_store.h"
#include "platform/linux/secret_service_store.h"

namespace vantlecor::platform {
namespace {

constexpr std::string_view kLogTarget = "vantlecor_desktop_lib::platform";

class UnavailableCredentialStore final : public CredentialStore {
 public:
  explicit UnavailableCredentialStore(std::string reason)
      : message_("no credential store is available: " + std::move(reason)) {}

  base::Result<std::optional<SecretBytes>> get(std::string_view, std::string_view) override {
    return base::fail(message_, base::kCredentialStoreUnavailable);
  }
  base::Status set(std::string_view, std::string_view, std::span<const std::uint8_t>) override {
    return base::fail(message_, base::kCredentialStoreUnavailable);
  }
  base::Result<bool> remove(std::string_view, std::string_view) override {
    return base::fail(message_, base::kCredentialStoreUnavailable);
  }
  std::string_view backend_name() const override { return "unavailable"; }
  bool available() const override { return false; }

 private:
  std::string message_;
};

}  // namespace

SecretBytes secret_from_text(std::string_view text) { return SecretBytes(text.begin(), text.end()); }

std::string secret_to_text(std::span<const std::uint8_t> secret) { return std::string(secret.begin(), secret.end()); }

std::shared_ptr<CredentialStore> make_unavailable_credential_store(std::string reason) {
  return std::make_shared<UnavailableCredentialStore>(std::move(reason));
}

std::filesystem::path file_credential_dir(const std::filesystem::path& data_root) { return data_root / "credentials"; }

std::shared_ptr<CredentialStore> select_credential_store(const CredentialStoreEnvironment& env) {
  if (env.store_choice && *env.store_choice == kFileStoreChoice) {
    const auto dir = file_credential_dir(env.data_root);
    log::warn(kLogTarget, "keeping secrets in files as VANTLECOR_CREDENTIAL_STORE asks",
              {log::text("dir", dir.string())});
    return make_file_credential_store(dir);
  }
  if (env.store_choice && !env.store_choice->empty()) {
    log::warn(kLogTarget, "ignoring unknown VANTLECOR_CREDENTIAL_STORE value", {log::text("value", *env.store_choice)});
  }
  auto secret_service =
      env.open_secret_service
          ? env.open_secret_service()
          : base::Result<std::shared_ptr<CredentialStore>>(base::fail("no Secret Service backend in this build"));
  if (secret_service) return *secret_service;
  std::string reason = secret_service.error().chain() +
                       ". Start a Secret Service (such as gnome-keyring) or set VANTLECOR_CREDENTIAL_STORE=file";
  log::warn(kLogTarget, "no credential store is available; secrets can be neither read nor stored",
            {log::text("error", reason)});
  return make_unavailable_credential_store(std::move(reason));
}

std::shared_ptr<CredentialStore> open_credential_store(const std::filesystem::path& data_root) {
  CredentialStoreEnvironment env;
  if (const char* choice = std::getenv(kCredentialStoreEnv)) env.store_choice = choice;
  env.data_root = data_root;
  env.open_secret_service = [] { return linux_backend::open_secret_service_store(); };
  return select_credential_store(env);
}

}  // namespace vantlecor::platform

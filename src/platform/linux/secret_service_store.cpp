#include "platform/linux/secret_service_store.h"

#include <libsecret/secret.h>

#include <string>

namespace vantlecor::platform::linux_backend {
namespace {

// Our own item schema: only items written by this program match it.
const SecretSchema* credential_schema() {
  static const SecretSchema schema = {"com.vantlecor.Credential",
                                      SECRET_SCHEMA_NONE,
                                      {
                                          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      }};
  return &schema;
}

// The same attributes without the schema name: a locked keyring does not match on the name,
// so this finds our entries there too.
const SecretSchema* locked_search_schema() {
  static const SecretSchema schema = {"com.vantlecor.Credential",
                                      SECRET_SCHEMA_DONT_MATCH_NAME,
                                      {
                                          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      }};
  return &schema;
}

// Takes ownership of a GError and turns it into an error value.
base::Error take_error(GError* error, std::string_view fallback) {
  std::string message = error != nullptr && error->message != nullptr ? error->message : std::string(fallback);
  if (error != nullptr) g_error_free(error);
  return base::Error("Secret Service: " + message);
}

class SecretServiceStore final : public CredentialStore {
 public:
  base::Result<std::optional<SecretBytes>> get(std::string_view service, std::string_view name) override {
    const std::string s(service), n(name);
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(credential_schema(), nullptr, &error, "service", s.c_str(),
                                                            "account", n.c_str(), nullptr);
    if (error != nullptr) {
      if (value != nullptr) secret_value_unref(value);
      return std::unexpected(take_error(error, "lookup failed"));
    }
    if (value == nullptr) {
      // A lookup also answers nothing for an entry in a locked keyring it could not unlock;
      // that entry exists, so it must read as a failure rather than as a missing entry.
      VTRY(check_not_locked_away(s, n));
      return std::optional<SecretBytes>{};
    }
    gsize length = 0;
    const gchar* data = secret_value_get(value, &length);
    SecretBytes secret(reinterpret_cast<const std::uint8_t*>(data),
                       reinterpret_cast<const std::uint8_t*>(data) + length);
    secret_value_unref(value);
    return std::optional<SecretBytes>(std::move(secret));
  }

  base::Status set(std::string_view service, std::string_view name, std::span<const std::uint8_t> secret) override {
    const std::string s(service), n(name);
    const std::string label = s + ": " + n;
    SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(secret.data()),
                                          static_cast<gssize>(secret.size()), "application/octet-stream");
    GError* error = nullptr;
    const gboolean ok =
        secret_password_store_binary_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr,
                                          &error, "service", s.c_str(), "account", n.c_str(), nullptr);
    secret_value_unref(value);
    if (!ok || error != nullptr) return std::unexpected(take_error(error, "storing the secret failed"));
    return {};
  }

  base::Result<bool> remove(std::string_view service, std::string_view name) override {
    const std::string s(service), n(name);
    GError* error = nullptr;
    const gboolean removed = secret_password_clear_sync(credential_schema(), nullptr, &error, "service", s.c_str(),
                                                        "account", n.c_str(), nullptr);
    if (error != nullptr) return std::unexpected(take_error(error, "removing the secret failed"));
    return removed != FALSE;
  }

  std::string_view backend_name() const override { return "secret-service"; }

 private:
  static base::Status check_not_locked_away(const std::string& service, const std::string& name) {
    GError* error = nullptr;
    GList* items = secret_password_search_sync(locked_search_schema(), SECRET_SEARCH_ALL, nullptr, &error, "service",
                                               service.c_str(), "account", name.c_str(), nullptr);
    if (error != nullptr) {
      g_list_free_full(items, g_object_unref);
      return std::unexpected(take_error(error, "search failed"));
    }
    const bool exists = items != nullptr;
    g_list_free_full(items, g_object_unref);
    if (exists) return base::fail("Secret Service: the entry exists but its keyring is locked");
    return {};
  }
};

}  // namespace

base::Result<std::shared_ptr<CredentialStore>> open_secret_service_store() {
  // Opening a session fails when no Secret Service answers on the session bus (or there is
  // no bus at all), which is exactly what the program must find out before relying on it.
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (service == nullptr || error != nullptr) {
    if (service != nullptr) g_object_unref(service);
    return std::unexpected(take_error(error, "no service on the session bus"));
  }
  g_object_unref(service);
  return std::shared_ptr<CredentialStore>(std::make_shared<SecretServiceStore>());
}

}  // namespace vantlecor::platform::linux_backend

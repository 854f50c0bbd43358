// The credential store: where every secret of the program lives (keys, tokens), addressed by
// a service and an entry name. Backends: the Secret Service over D-Bus (production on Linux),
// files in a private folder (only when VANTLECOR_CREDENTIAL_STORE=file asks for it), and an
// "unavailable" store that fails every call with a plain message. The MCP bridge links the
// same code, so both programs read and write the same entries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vantlecor::platform {

using SecretBytes = std::vector<std::uint8_t>;

// The service under which every entry of this program is kept.
inline constexpr std::string_view kCredentialService = "VantlecorDesktop";

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // Three outcomes: the secret (a value), no such entry (an empty optional), or a failure
  // of the store itself (an error). Callers must never treat a failure as "none".
  virtual base::Result<std::optional<SecretBytes>> get(std::string_view service, std::string_view name) = 0;
  // Creates the entry or replaces its secret.
  virtual base::Status set(std::string_view service, std::string_view name, std::span<const std::uint8_t> secret) = 0;
  // True when an entry was removed, false when there was none.
  virtual base::Result<bool> remove(std::string_view service, std::string_view name) = 0;

  // A short name for logs ("secret-service", "file", "unavailable", ...).
  virtual std::string_view backend_name() const = 0;
  // False only for the store that stands in when no backend could be opened.
  virtual bool available() const { return true; }
};

// Text secrets (tokens, e-mail addresses) are stored as their UTF-8 bytes.
SecretBytes secret_from_text(std::string_view text);
std::string secret_to_text(std::span<const std::uint8_t> secret);

// The store used when none can be opened: every call fails with "no credential store is
// available: " followed by the reason, so nothing falls back to clear text by itself.
std::shared_ptr<CredentialStore> make_unavailable_credential_store(std::string reason);

// The environment variable that selects the file backend, and its one accepted value.
inline constexpr const char* kCredentialStoreEnv = "VANTLECOR_CREDENTIAL_STORE";
inline constexpr std::string_view kFileStoreChoice = "file";

// What the choice of backend depends on, so the choice can be tested without a session bus.
struct CredentialStoreEnvironment {
  std::optional<std::string> store_choice;  // value of VANTLECOR_CREDENTIAL_STORE
  std::filesystem::path data_root;          // the program's data root; files go in "credentials"
  // Opens the Secret Service backend, or reports why it cannot be reached.
  std::function<base::Result<std::shared_ptr<CredentialStore>>()> open_secret_service;
};

// Chooses the backend: the file store when the variable says "file", else the Secret
// Service; when that cannot be reached, the unavailable store (and a warning in the log).
std::shared_ptr<CredentialStore> select_credential_store(const CredentialStoreEnvironment& env);

// The program's store for the given data root, chosen from the real environment.
std::shared_ptr<CredentialStore> open_credential_store(const std::filesystem::path& data_root);

// Folder of the file backend under the data root.
std::filesystem::path file_credential_dir(const std::filesystem::path& data_root);

}  // namespace vantlecor::platform

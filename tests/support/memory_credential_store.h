// An in-memory credential store for tests, with scriptable failures: a test can make the
// next (or every) get, set or remove fail, optionally only for one entry name, and can look at
// what was stored and how often each operation ran.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/credential_store.h"

namespace vantlecor::test {

class MemoryCredentialStore final : public platform::CredentialStore {
 public:
  enum class Op { Get, Set, Remove };

  base::Result<std::optional<platform::SecretBytes>> get(std::string_view service, std::string_view name) override;
  base::Status set(std::string_view service, std::string_view name, std::span<const std::uint8_t> secret) override;
  base::Result<bool> remove(std::string_view service, std::string_view name) override;
  std::string_view backend_name() const override { return "memory"; }

  // Makes `op` fail with `message`: `times` calls (negative: until cleared), and only for the
  // entry `name` when one is given.
  void fail(Op op, std::string message, int times = -1, std::optional<std::string> name = std::nullopt);
  void clear_failures();

  // Direct access that bypasses failures and counters.
  void put(std::string_view service, std::string_view name, platform::SecretBytes secret);
  std::optional<platform::SecretBytes> peek(std::string_view service, std::string_view name) const;
  std::size_t size() const;
  int calls(Op op) const;

 private:
  struct Failure {
    Op op;
    std::string message;
    int remaining;
    std::optional<std::string> name;
  };
  std::optional<std::string> take_failure(Op op, std::string_view name);

  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, platform::SecretBytes> entries_;
  std::vector<Failure> failures_;
  std::map<Op, int> calls_;
};

}  // namespace vantlecor::test

#include "support/memory_credential_store.h"

namespace vantlecor::test {

std::optional<std::string> MemoryCredentialStore::take_failure(Op op, std::string_view name) {
  ++calls_[op];
  for (auto it = failures_.begin(); it != failures_.end(); ++it) {
    if (it->op != op || (it->name && *it->name != name)) continue;
    std::string message = it->message;
    if (it->remaining > 0 && --it->remaining == 0) failures_.erase(it);
    return message;
  }
  return std::nullopt;
}

base::Result<std::optional<platform::SecretBytes>> MemoryCredentialStore::get(std::string_view service,
                                                                              std::string_view name) {
  std::lock_guard lock(mutex_);
  if (auto failure = take_failure(Op::Get, name)) return base::fail(*failure);
  auto it = entries_.find({std::string(service), std::string(name)});
  if (it == entries_.end()) return std::optional<platform::SecretBytes>{};
  return std::optional<platform::SecretBytes>(it->second);
}

base::Status MemoryCredentialStore::set(std::string_view service, std::string_view name,
                                        std::span<const std::uint8_t> secret) {
  std::lock_guard lock(mutex_);
  if (auto failure = take_failure(Op::Set, name)) return base::fail(*failure);
  entries_[{std::string(service), std::string(name)}] = platform::SecretBytes(secret.begin(), secret.end());
  return {};
}

base::Result<bool> MemoryCredentialStore::remove(std::string_view service, std::string_view name) {
  std::lock_guard lock(mutex_);
  if (auto failure = take_failure(Op::Remove, name)) return base::fail(*failure);
  return entries_.erase({std::string(service), std::string(name)}) > 0;
}

void MemoryCredentialStore::fail(Op op, std::string message, int times, std::optional<std::string> name) {
  std::lock_guard lock(mutex_);
  failures_.push_back({op, std::move(message), times, std::move(name)});
}

void MemoryCredentialStore::clear_failures() {
  std::lock_guard lock(mutex_);
  failures_.clear();
}

void MemoryCredentialStore::put(std::string_view service, std::string_view name, platform::SecretBytes secret) {
  std::lock_guard lock(mutex_);
  entries_[{std::string(service), std::string(name)}] = std::move(secret);
}

std::optional<platform::SecretBytes> MemoryCredentialStore::peek(std::string_view service,
                                                                 std::string_view name) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find({std::string(service), std::string(name)});
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

std::size_t MemoryCredentialStore::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

int MemoryCredentialStore::calls(Op op) const {
  std::lock_guard lock(mutex_);
  auto it = calls_.find(op);
  return it == calls_.end() ? 0 : it->second;
}

}  // namespace vantlecor::test

// Shared services looked up by type. The first value registered for a type stays; later
// registrations of the same type are refused, so nothing swaps a service out from under
// the code that already holds it.
#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

namespace vantlecor::base {

class StateStore {
 public:
  // Registers `value` for T; false (and `value` ignored) when T already has one or when
  // `value` is null.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    if (!value) return false;
    std::unique_lock guard(mutex_);
    return items_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // The value registered for T, or null.
  template <class T>
  std::shared_ptr<T> get() const {
    std::shared_lock guard(mutex_);
    auto it = items_.find(std::type_index(typeid(T)));
    if (it == items_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> items_;
};

}  // namespace vantlecor::base

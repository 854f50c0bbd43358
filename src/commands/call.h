// What a command body sees of its invocation: its arguments, decoded one key at a time with
// the exact error texts the UI receives, the calling window, and the program's shared handles.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/state_store.h"
#include "commands/invocation.h"

namespace vantlecor::commands {

class Call {
 public:
  Call(const Invocation& invocation, const base::StateStore& state)
      : inv_(invocation), state_(state) {}

  std::string_view name() const { return inv_.name; }
  std::string_view window() const { return inv_.window; }
  const Invocation& invocation() const { return inv_; }

  // A required argument under its camelCase key. Missing key, a raw-bytes payload, a value of
  // the wrong shape (null included) fail with "invalid args `key` for command `name`: ...".
  template <class T>
  base::Result<T> arg(std::string_view key) const {
    const Json* value = VTRY(lookup(key, true));
    return decode<T>(key, *value);
  }

  // An optional argument: a missing key or a null value is absent.
  template <class T>
  base::Result<std::optional<T>> opt(std::string_view key) const {
    const Json* value = VTRY(lookup(key, false));
    if (value == nullptr || value->is_null()) return std::optional<T>{};
    return std::optional<T>(VTRY(decode<T>(key, *value)));
  }

  // A required argument read by `reader` (a JSON value to base::Result<T>); a reader failure is
  // refused with its message in the same "invalid args" text.
  template <class T, class Reader>
  base::Result<T> arg_read(std::string_view key, Reader&& reader) const {
    const Json* value = VTRY(lookup(key, true));
    base::Result<T> read = std::forward<Reader>(reader)(*value);
    if (!read) return std::unexpected(invalid_args(key, read.error().message));
    return read;
  }

  // The program's shared handles, for services a command uses only when they are registered.
  const base::StateStore& app() const { return state_; }

  // A shared handle registered at set-up, found by its type; `param` only names it in the
  // error when none of that type was registered.
  template <class T>
  base::Result<std::shared_ptr<T>> state(std::string_view param) const {
    if (auto handle = state_.get<T>()) return handle;
    return base::fail(unregistered_state_text(param));
  }

 private:
  // The argument's value: nullptr when it is absent (only for optional arguments).
  base::Result<const Json*> lookup(std::string_view key, bool required) const;
  base::Error invalid_args(std::string_view key, std::string_view reason) const;
  base::Error reader_error(std::string_view key, const std::exception& e) const;
  std::string unregistered_state_text(std::string_view param) const;

  template <class T>
  base::Result<T> decode(std::string_view key, const Json& value) const {
    try {
      return value.get<T>();
    } catch (const std::exception& e) {
      return std::unexpected(reader_error(key, e));
    }
  }

  const Invocation& inv_;
  const base::StateStore& state_;
};

}  // namespace vantlecor::commands

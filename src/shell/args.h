// A call's arguments, decoded one key at a time with the exact error texts the UI receives.
// The program's own commands and the facility commands read theirs the same way.
#pragma once

#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/result.h"
#include "shell/invocation.h"

namespace vantlecor::shell {

class Args {
 public:
  explicit Args(const Invocation& invocation) : inv_(invocation) {}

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

 private:
  // The argument's value: nullptr when it is absent (only for optional arguments).
  base::Result<const Json*> lookup(std::string_view key, bool required) const;
  base::Error invalid_args(std::string_view key, std::string_view reason) const;
  base::Error reader_error(std::string_view key, const std::exception& e) const;

  // Why `value` cannot be an integer of `digits` value bits (signed or not), or none. A
  // fraction is never rounded and a negative number never wraps to a huge unsigned one.
  static std::optional<std::string> integer_problem(std::string_view key, const Json& value, bool is_signed,
                                                    int digits);

  template <class T>
  base::Result<T> decode(std::string_view key, const Json& value) const {
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
      if (auto problem = integer_problem(key, value, std::is_signed_v<T>, std::numeric_limits<T>::digits)) {
        return std::unexpected(invalid_args(key, *problem));
      }
    }
    try {
      return value.get<T>();
    } catch (const std::exception& e) {
      return std::unexpected(reader_error(key, e));
    }
  }

  const Invocation& inv_;
};

}  // namespace vantlecor::shell

// Errors as values. An Error carries the exact user-facing or log text, an optional kind
// that callers may branch on (the kinds are named in base/error_kinds.h), optionally the lower
// error that caused it, and optionally a structured payload that the edge hands over in place
// of the text (see base/json.h for making one).
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

namespace vantlecor::base {

struct Error {
  std::string message;                 // exact text; the outer step that failed
  std::string kind;                    // optional tag for callers that branch ("not_found", ...)
  std::shared_ptr<const Error> cause;  // lower error, if any
  // The failure as a value for the caller's caller (a command's {"kind", "message"} object);
  // none for most errors. Not carried over by wrap(): it describes this error alone.
  std::shared_ptr<const nlohmann::json> payload;

  Error() = default;
  explicit Error(std::string msg, std::string_view k = {}) : message(std::move(msg)), kind(k) {}

  // A new error naming the failed step, keeping `lower` as its cause (and its kind).
  static Error wrap(std::string msg, Error lower) {
    Error e(std::move(msg), lower.kind);
    e.cause = std::make_shared<const Error>(std::move(lower));
    return e;
  }

  // "outer: cause: cause..." — the whole chain on one line.
  std::string chain() const {
    std::string out = message;
    for (const Error* c = cause.get(); c != nullptr; c = c->cause.get()) {
      out += ": ";
      out += c->message;
    }
    return out;
  }

  bool is(std::string_view k) const { return kind == k; }
  // True when this error or one of its causes has kind `k`.
  bool in_chain(std::string_view k) const {
    for (const Error* e = this; e != nullptr; e = e->cause.get()) {
      if (e->kind == k) return true;
    }
    return false;
  }
};

// A value or the error that stands for it. [[nodiscard]]: a Result dropped unread is a
// warning, so no failure is lost by accident; a call whose failure truly does not matter says
// so with a (void) cast and a comment. Everything of std::expected applies, and a plain
// std::expected of the same value and Error converts to a Result.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
  Result(std::expected<T, Error> plain) : std::expected<T, Error>(std::move(plain)) {}  // NOLINT: implicit on purpose
};
using Status = Result<void>;

inline std::unexpected<Error> fail(std::string message, std::string_view kind = {}) {
  return std::unexpected<Error>(Error(std::move(message), kind));
}
inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }

}  // namespace vantlecor::base

// Unwraps a Result inside a function that returns a Result, returning its error early.
// (GNU statement expression; g++ is the only compiler this tree builds with.) Use it as a
// statement of its own or as one operand: an early return from inside a braced initialiser or
// an argument list leaves the values already built there undestroyed, so read several values
// into locals first.
#define VTRY(expr)                                                                \
  ({                                                                              \
    auto&& vtry_result_ = (expr);                                                 \
    if (!vtry_result_) return ::std::unexpected(std::move(vtry_result_).error()); \
    std::move(vtry_result_).value();                                              \
  })

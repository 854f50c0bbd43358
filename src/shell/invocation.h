// One call of a command from a window: its name, its arguments, where it came from and the
// one-shot responder that carries the answer back.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace vantlecor::shell {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// The arguments: normally a JSON object keyed by camelCase argument names, else a raw body.
using Payload = std::variant<Json, Bytes>;

// A command's answer: its result as JSON (null when it has none), or the error whose text
// rejects the caller's call.
using Answer = base::Result<Json>;

// The error text a window sees for a failed answer: the error and its causes, ": "-joined.
std::string answer_error_text(const base::Error& e);

// "command {name} is not available yet": the answer of a known command nothing serves yet.
std::string not_available_text(std::string_view name);

// Carries exactly one answer to the caller. A responder dropped without answering (its task
// was cancelled or never ran) answers a cancellation error, so no caller waits for ever.
class Responder {
 public:
  using Deliver = std::function<void(Answer)>;

  Responder() = default;
  Responder(std::string command, Deliver deliver);
  Responder(Responder&& other) noexcept;
  Responder& operator=(Responder&& other) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  // Delivers the answer; any later call is ignored.
  void answer(Answer a);
  bool spent() const { return !deliver_; }

 private:
  std::string command_;
  Deliver deliver_;
};

struct Invocation {
  std::string name;                            // exactly as the caller sent it
  Payload args;                                // see Payload
  std::string window;                          // label of the calling window ("main", ...)
  std::map<std::string, std::string> headers;  // request headers, as the channel received them
  Responder responder;
};

}  // namespace vantlecor::shell

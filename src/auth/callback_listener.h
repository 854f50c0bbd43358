// The local listener that a browser sign-in returns to: plain HTTP on 127.0.0.1, one request
// per connection, only the request target's query matters.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/task.h"

namespace vantlecor::auth {

class Auth;

// "%XX" becomes that byte, any other "%" and "+" stay as written; none when the result is
// not valid UTF-8.
std::optional<std::string> decode_query_value(std::string_view value);

// The query of a request target or link: the text between its first "?" and the next "?".
std::string_view query_of(std::string_view target);

struct CallbackParams {
  std::optional<std::string> token;
  std::optional<std::string> refresh_token;
  std::optional<std::string> state;
  std::optional<std::string> email;
};

// The request's target from its first line, or none when there is no line or no target.
std::optional<std::string> request_target(std::string_view request);
// The listener's reading of a query: the last occurrence of a key decides, an empty value
// is present and empty, an undecodable one absent.
CallbackParams parse_callback_params(std::string_view query);

class CallbackListener {
 public:
  // Binds 127.0.0.1:port (0: any free port) and starts serving; the error is the system's text.
  static base::Result<std::unique_ptr<CallbackListener>> start(Auth& auth, std::uint16_t port, std::string window);
  ~CallbackListener();
  // The port actually bound.
  std::uint16_t port() const { return port_; }
  CallbackListener(const CallbackListener&) = delete;
  CallbackListener& operator=(const CallbackListener&) = delete;

 private:
  CallbackListener(Auth& auth, int fd, std::uint16_t port, std::string window);
  void serve(std::stop_token stop);
  void handle(int fd);
  std::string answer(std::string_view request);

  Auth& auth_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::string window_;
  base::OwnedTask task_;
};

}  // namespace vantlecor::auth

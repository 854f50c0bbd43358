// The local listener that a browser sign-in returns to: plain HTTP on 127.0.0.1, one request
// per connection, only the request target matters. What it answers is its handler's choice.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/task.h"

namespace vantlecor::auth {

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

// One HTTP answer of the listener.
struct CallbackReply {
  std::string_view status_line;  // "200 OK"
  std::string_view content_type;
  std::string_view body;
};
// Called on the listener's thread with each request's target; none: the connection is closed
// without an answer. The texts it returns must outlive the call (constants).
using CallbackHandler = std::function<std::optional<CallbackReply>(std::string_view target)>;

// Its own thread serves the socket; `fd_` and `port_` are set once before it starts, and the
// handler is called only there, one request at a time.
class CallbackListener {
 public:
  // Binds 127.0.0.1:port (0: any free port) and starts serving; the error is the system's text.
  static base::Result<std::unique_ptr<CallbackListener>> start(std::uint16_t port, CallbackHandler handler);
  ~CallbackListener();
  // The port actually bound.
  std::uint16_t port() const { return port_; }
  CallbackListener(const CallbackListener&) = delete;
  CallbackListener& operator=(const CallbackListener&) = delete;

 private:
  CallbackListener(int fd, std::uint16_t port, CallbackHandler handler);
  void serve(std::stop_token stop);
  void handle(int fd);
  std::string answer(std::string_view request);

  int fd_ = -1;
  std::uint16_t port_ = 0;
  CallbackHandler handler_;
  base::OwnedTask task_;
};

}  // namespace vantlecor::auth

// An HTTP server on 127.0.0.1 at an ephemeral port for tests that fake an outside service:
// each test installs its own handlers; every request is recorded for later checks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace vantlecor::test {

class LoopbackServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  struct Recorded {
    std::string method;
    std::string path;    // decoded path as routed
    std::string target;  // the request line's target as sent (absolute form through a proxy)
    std::string body;
    httplib::Headers headers;  // names compare case-insensitively
    int remote_port = 0;       // tells connections apart

    std::string header(const std::string& name) const;
    bool has_header(const std::string& name) const { return headers.count(name) > 0; }
  };

  LoopbackServer();  // listening when constructed
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path = "/") const;  // "http://127.0.0.1:<port><path>"

  // The handler for one method and exact path (replacing an earlier one); `fallback`
  // serves everything else (default: 404 with an empty body).
  void handle(const std::string& method, const std::string& path, Handler handler);
  void fallback(Handler handler);

  std::vector<Recorded> requests() const;
  // Waits (bounded by `limit`) until at least `n` requests have arrived.
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  // Stops listening; later connections are refused.
  void stop();

 private:
  void dispatch(const httplib::Request& request, httplib::Response& response);

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::map<std::pair<std::string, std::string>, Handler> handlers_;
  Handler fallback_;
  std::vector<Recorded> requests_;
};

// A port on 127.0.0.1 where nothing listens (bound once, then released).
int unused_loopback_port();

// Binds a socket of its own to 127.0.0.1:`port` with both SO_REUSEADDR and SO_REUSEPORT set,
// as another process trying to share a listening port would, and closes it again. 0 when the
// bind succeeded, else its errno.
int bind_beside(int port);

// A listener on 127.0.0.1 that accepts connections (the kernel's backlog) but never answers:
// a service that hangs.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Sends raw bytes to 127.0.0.1:`port` and returns what comes back until the server closes the
// connection, or, with `head_only`, until the answer's head is complete. A server that stays
// silent for `patience` ends the read (a server still awaiting a body answers nothing).
// "<no connection>" when nothing listens.
std::string raw_exchange(int port, std::string_view request, std::chrono::seconds patience = std::chrono::seconds(10),
                         bool head_only = false);

}  // namespace vantlecor::test

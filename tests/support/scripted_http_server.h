// A loopback HTTP/1.1 server written on plain sockets, for fakes whose answers must be played
// byte for byte: a head that comes late or never, a body in chunks written one by one with
// delays between them (characters and events split where the script splits them), stalls, a
// connection dropped mid-body. It notices when the client closes the connection before the
// answer is complete, also while it is silent, and records when. One request per connection.
//
// Threads: one accept thread and one thread per connection, all owned and joined by the server;
// `mutex_` guards the records and the connection threads' list.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace vantlecor::test {

struct ScriptedRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::vector<std::string> header_names;       // as sent, in the order sent
  std::string body;
  std::string header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? std::string() : it->second;
  }
};

struct ScriptedPiece {
  std::string bytes;                   // empty: a pause only, nothing written
  std::chrono::milliseconds delay{0};  // before the piece
};

struct ScriptedResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  bool no_head = false;  // answer nothing, and wait until the client goes
  std::chrono::milliseconds head_delay{0};
  std::vector<ScriptedPiece> pieces;  // chunked framing: each piece one chunk
  std::optional<std::size_t> length;  // instead: a Content-Length head and the pieces as they stand
  bool abort = false;                 // close the connection before the body's end

  // The script as JSON: {"status", "headers": {name: value}, "no_head", "head_delay_ms",
  // "pieces": [{"text" | "hex", "repeat", "delay_ms"}], "length", "abort"}.
  static ScriptedResponse from_json(const nlohmann::json& script);
};

class ScriptedHttpServer {
 public:
  using Script = std::function<ScriptedResponse(const ScriptedRequest&)>;

  // Called after each request is read (before it is answered), and each time a client closes
  // a connection before its answer was complete; on the connection's thread.
  struct Hooks {
    std::function<void(const ScriptedRequest&)> on_request;
    std::function<void(const ScriptedRequest&)> on_early_close;
  };

  // Listens on 127.0.0.1:`port` (0: a free port) until destroyed.
  explicit ScriptedHttpServer(Script script, int port = 0, Hooks hooks = {});
  ~ScriptedHttpServer();
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  // False when the port could not be bound.
  bool listening() const { return listen_fd_ >= 0; }
  int port() const { return port_; }
  std::string url(const std::string& path = "") const;

  // Stops accepting for `pause` (connections are refused), then listens on the same port again.
  void refuse_for(std::chrono::milliseconds pause);

  std::vector<ScriptedRequest> requests() const;
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  // Connections the client closed before their answer was complete, and when the server saw it.
  std::size_t early_closes() const;
  bool wait_for_early_closes(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  std::optional<std::chrono::steady_clock::time_point> last_early_close() const;
  // Body bytes written so far, over every connection.
  std::size_t body_bytes_written() const { return body_bytes_.load(); }

 private:
  void accept_loop();
  void serve(int fd);
  // Waits `d` on the connection; false when the client closed it (or the server is stopping).
  bool wait_on(int fd, std::chrono::milliseconds d);
  bool write_all(int fd, std::string_view bytes);
  bool bind_listener();

  Script script_;
  Hooks hooks_;
  int port_ = 0;
  int listen_fd_ = -1;
  int stop_fd_ = -1;  // an eventfd, readable once the server stops
  std::thread accept_thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::thread> connections_;
  std::vector<ScriptedRequest> requests_;
  std::size_t early_closes_ = 0;
  std::optional<std::chrono::steady_clock::time_point> last_early_close_;
  std::atomic<std::size_t> body_bytes_{0};
  std::chrono::steady_clock::time_point refuse_until_{};
};

}  // namespace vantlecor::test

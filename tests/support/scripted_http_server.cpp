#include "support/scripted_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace vantlecor::test {
namespace {

std::string scripted_reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 422: return "Unprocessable Entity";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

std::string scripted_lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string scripted_from_hex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Receives what is there once the socket is readable; 0 at its end or when `stop_fd` is.
ssize_t scripted_recv(int fd, int stop_fd, char* buf, std::size_t size) {
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    if ((fds[1].revents & POLLIN) != 0) return 0;
    return ::recv(fd, buf, size, 0);
  }
}

// Reads one request (head and Content-Length body); none when the connection ends first.
std::optional<ScriptedRequest> read_scripted_request(int fd, int stop_fd) {
  std::string data;
  char buf[65536];
  std::size_t head_end = std::string::npos;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = scripted_recv(fd, stop_fd, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    data.append(buf, static_cast<std::size_t>(n));
  }
  ScriptedRequest request;
  const std::string head = data.substr(0, head_end);
  std::size_t line_end = head.find("\r\n");
  const std::string first = head.substr(0, line_end);
  const std::size_t sp1 = first.find(' ');
  const std::size_t sp2 = first.find(' ', sp1 + 1);
  request.method = first.substr(0, sp1);
  request.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
  while (line_end != std::string::npos && line_end < head.size()) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    request.header_names.push_back(line.substr(0, colon));
    request.headers[scripted_lower(line.substr(0, colon))] = value;
  }
  const std::size_t length =
      request.headers.count("content-length") != 0 ? std::stoul(request.headers["content-length"]) : 0;
  request.body = data.substr(head_end + 4);
  while (request.body.size() < length) {
    const ssize_t n = scripted_recv(fd, stop_fd, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    request.body.append(buf, static_cast<std::size_t>(n));
  }
  return request;
}

}  // namespace

ScriptedResponse ScriptedResponse::from_json(const nlohmann::json& script) {
  ScriptedResponse r;
  r.status = script.value("status", 200);
  if (script.contains("headers")) {
    for (const auto& [name, value] : script["headers"].items()) r.headers.emplace_back(name, value.get<std::string>());
  }
  r.no_head = script.value("no_head", false);
  r.head_delay = std::chrono::milliseconds(script.value("head_delay_ms", 0));
  for (const auto& p : script.value("pieces", nlohmann::json::array())) {
    ScriptedPiece piece;
    piece.bytes = p.contains("hex") ? scripted_from_hex(p["hex"].get<std::string>()) : p.value("text", "");
    const std::size_t want = piece.bytes.size() * static_cast<std::size_t>(std::max(p.value("repeat", 1L), 1L));
    piece.bytes.reserve(want);
    while (piece.bytes.size() < want) piece.bytes.append(piece.bytes, 0, want - piece.bytes.size());
    piece.delay = std::chrono::milliseconds(p.value("delay_ms", 0));
    r.pieces.push_back(std::move(piece));
  }
  if (script.contains("length")) r.length = script["length"].get<std::size_t>();
  r.abort = script.value("abort", false);
  return r;
}

ScriptedHttpServer::ScriptedHttpServer(Script script, int port, Hooks hooks)
    : script_(std::move(script)), hooks_(std::move(hooks)), port_(port) {
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (!bind_listener()) return;
  accept_thread_ = std::thread([this] { accept_loop(); });
}

bool ScriptedHttpServer::bind_listener() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port_));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
    ::close(fd);
    return false;
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  listen_fd_ = fd;
  return true;
}

ScriptedHttpServer::~ScriptedHttpServer() {
  const std::uint64_t one = 1;
  (void)!::write(stop_fd_, &one, sizeof one);
  if (accept_thread_.joinable()) accept_thread_.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    connections.swap(connections_);
  }
  for (auto& t : connections) t.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  ::close(stop_fd_);
}

std::string ScriptedHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void ScriptedHttpServer::refuse_for(std::chrono::milliseconds pause) {
  std::lock_guard lock(mutex_);
  refuse_until_ = std::chrono::steady_clock::now() + pause;
}

void ScriptedHttpServer::accept_loop() {
  for (;;) {
    std::chrono::steady_clock::time_point refuse_until;
    {
      std::lock_guard lock(mutex_);
      refuse_until = std::exchange(refuse_until_, {});
    }
    if (refuse_until != std::chrono::steady_clock::time_point{}) {
      ::close(listen_fd_);
      listen_fd_ = -1;
      pollfd stop{stop_fd_, POLLIN, 0};
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(refuse_until - std::chrono::steady_clock::now());
      if (::poll(&stop, 1, static_cast<int>(std::max<long long>(left.count(), 0))) > 0) return;
      for (int tries = 0; tries < 100 && !bind_listener(); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (listen_fd_ < 0) return;
    }
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (::poll(fds, 2, 50) < 0 && errno != EINTR) return;
    if ((fds[1].revents & POLLIN) != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

bool ScriptedHttpServer::wait_on(int fd, std::chrono::milliseconds d) {
  const auto deadline = std::chrono::steady_clock::now() + d;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd fds[2] = {{fd, POLLIN | POLLRDHUP, 0}, {stop_fd_, POLLIN, 0}};
    const int n = ::poll(fds, 2, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;  // the time passed
    if ((fds[1].revents & POLLIN) != 0) return false;
    if ((fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) return false;
    char c;
    const ssize_t got = ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got == 0) return false;
    if (got < 0 && errno != EAGAIN) return false;
    // Stray bytes from the client: not a close; keep waiting.
    if (got > 0) {
      char drain[4096];
      (void)::recv(fd, drain, sizeof drain, MSG_DONTWAIT);
    }
  }
}

bool ScriptedHttpServer::write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        if (!wait_on(fd, std::chrono::milliseconds(0))) return false;
        pollfd out{fd, POLLOUT, 0};
        ::poll(&out, 1, 50);
        continue;
      }
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void ScriptedHttpServer::serve(int fd) {
  auto request = read_scripted_request(fd, stop_fd_);
  if (!request) {
    ::close(fd);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(*request);
  }
  changed_.notify_all();
  if (hooks_.on_request) hooks_.on_request(*request);
  const ScriptedResponse r = script_(*request);

  auto play = [&]() -> bool {
    if (r.no_head) {
      while (wait_on(fd, std::chrono::seconds(1))) {
      }
      return false;
    }
    if (!wait_on(fd, r.head_delay)) return false;
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + scripted_reason(r.status) + "\r\n";
    for (const auto& [name, value] : r.headers) head += name + ": " + value + "\r\n";
    head += r.length ? "Content-Length: " + std::to_string(*r.length) + "\r\n" : "Transfer-Encoding: chunked\r\n";
    head += "Connection: close\r\n\r\n";
    if (!write_all(fd, head)) return false;
    for (const ScriptedPiece& p : r.pieces) {
      if (!wait_on(fd, p.delay)) return false;
      if (p.bytes.empty()) continue;
      if (r.length) {
        if (!write_all(fd, p.bytes)) return false;
      } else {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", p.bytes.size());
        if (!write_all(fd, std::string(size) + p.bytes + "\r\n")) return false;
      }
      body_bytes_ += p.bytes.size();
    }
    if (r.abort) return true;
    if (!r.length && !write_all(fd, "0\r\n\r\n")) return false;
    return true;
  };
  const bool complete = play();
  if (!complete) {
    {
      std::lock_guard lock(mutex_);
      ++early_closes_;
      last_early_close_ = std::chrono::steady_clock::now();
    }
    changed_.notify_all();
    if (hooks_.on_early_close) hooks_.on_early_close(*request);
  } else {
    // Let the client read to the end before the connection goes.
    ::shutdown(fd, SHUT_WR);
    (void)wait_on(fd, std::chrono::milliseconds(200));
  }
  ::close(fd);
}

std::vector<ScriptedRequest> ScriptedHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool ScriptedHttpServer::wait_for_requests(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return requests_.size() >= n; });
}

std::size_t ScriptedHttpServer::early_closes() const {
  std::lock_guard lock(mutex_);
  return early_closes_;
}

bool ScriptedHttpServer::wait_for_early_closes(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return early_closes_ >= n; });
}

std::optional<std::chrono::steady_clock::time_point> ScriptedHttpServer::last_early_close() const {
  std::lock_guard lock(mutex_);
  return last_early_close_;
}

}  // namespace vantlecor::test

#include "auth/callback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "auth/types.h"
#include "base/hash.h"
#include "base/log.h"
#include "base/text.h"
#include "net/listen_socket.h"
#include "net/query.h"

namespace vantlecor::auth {

namespace {

std::string reply(std::string_view status_line, std::string_view type, std::string_view body) {
  std::string out;
  out += "HTTP/1.1 ";
  out += status_line;
  out += "\r\nContent-Type: ";
  out += type;
  out += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

}  // namespace

std::optional<std::string> decode_query_value(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const int hi = value[i] == '%' && i + 2 < value.size() ? base::hex_digit_value(value[i + 1]) : -1;
    const int lo = hi >= 0 ? base::hex_digit_value(value[i + 2]) : -1;
    if (lo >= 0) {
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(value[i]);
    }
  }
  if (!base::is_valid_utf8(out)) return std::nullopt;
  return out;
}

std::string_view query_of(std::string_view target) {
  const auto q = target.find('?');
  if (q == std::string_view::npos) return {};
  auto rest = target.substr(q + 1);
  return rest.substr(0, rest.find('?'));
}

std::optional<std::string> request_target(std::string_view request) {
  if (request.empty()) return std::nullopt;
  auto line = request.substr(0, request.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
  int word = 0;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_space(line[i])) ++i;
    if (i >= line.size()) break;
    std::size_t start = i;
    while (i < line.size() && !is_space(line[i])) ++i;
    if (++word == 2) return std::string(line.substr(start, i - start));
  }
  return std::nullopt;
}

CallbackParams parse_callback_params(std::string_view query) {
  CallbackParams params;
  // The last pair of a name wins, even when its value does not decode.
  net::for_each_query_pair(query, [&](std::string_view name, std::string_view raw) {
    std::optional<std::string>* slot = name == "token"          ? &params.token
                                       : name == "refreshToken" ? &params.refresh_token
                                       : name == "state"        ? &params.state
                                       : name == "email"        ? &params.email
                                                                : nullptr;
    if (slot != nullptr) *slot = decode_query_value(raw);
    return true;
  });
  return params;
}

base::Result<std::unique_ptr<CallbackListener>> CallbackListener::start(std::uint16_t port, CallbackHandler handler) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return base::fail(std::strerror(errno));
  // The connections a listener of the last minute answered linger on the port after they close;
  // they must not keep a new listener (a restarted program) from it. A listener still running
  // keeps the port busy all the same.
  net::set_listen_socket_options(fd);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    const std::string error = std::strerror(errno);
    ::close(fd);
    return base::fail(error);
  }
  return std::unique_ptr<CallbackListener>(new CallbackListener(fd, ntohs(addr.sin_port), std::move(handler)));
}

CallbackListener::CallbackListener(int fd, std::uint16_t port, CallbackHandler handler)
    : fd_(fd), port_(port), handler_(std::move(handler)) {
  task_ = base::OwnedTask("oauth-callback", [this](std::stop_token stop) { serve(stop); });
}

CallbackListener::~CallbackListener() {
  task_.stop();
  ::close(fd_);
}

void CallbackListener::serve(std::stop_token stop) {
  while (!stop.stop_requested()) {
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, 100);
    if (ready <= 0) continue;
    const int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) {
      log::debug(kLogTarget, "OAuth callback accept error", {log::text("error", std::strerror(errno))});
      continue;
    }
    handle(conn);
    ::close(conn);
  }
}

void CallbackListener::handle(int conn) {
  timeval tv{5, 0};
  (void)::setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char buffer[8192];
  const ssize_t n = ::recv(conn, buffer, sizeof buffer, 0);
  if (n <= 0) return;
  const std::string out = answer(std::string_view(buffer, static_cast<std::size_t>(n)));
  if (out.empty()) return;
  std::size_t sent = 0;
  while (sent < out.size()) {
    const ssize_t w = ::send(conn, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (w <= 0) break;
    sent += static_cast<std::size_t>(w);
  }
}

std::string CallbackListener::answer(std::string_view request) {
  const auto target = request_target(request);
  if (!target) return {};
  const auto got = handler_(*target);
  if (!got) return {};
  return reply(got->status_line, got->content_type, got->body);
}

}  // namespace vantlecor::auth

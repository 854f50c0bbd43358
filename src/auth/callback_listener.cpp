#include "auth/callback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

#include "base/hash.h"
#include "base/log.h"
#include "base/text.h"
#include "auth/auth.h"

namespace vantlecor::auth {

namespace {

constexpr std::string_view kSuccessPage =
    "<!DOCTYPE html>\n<html><head><title>Success</title>\n<style>body{font-family:-apple-system,sans-serif;"
    "display:flex;justify-content:center;align-items:center;min-height:100vh;margin:0;background:#faf9f6;"
    "color:#333}.card{text-align:center;padding:40px}h2{color:#27ae60}p{color:#666}</style>\n</head><body>"
    "<div class=\"card\"><h2>Signed in successfully!</h2><p>You can close this tab and return to Vantlecor "
    "Desktop.</p></div></body></html>";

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

std::string bad_request(std::string_view body) { return reply("400 Bad Request", "text/plain", body); }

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
  std::size_t start = 0;
  while (start <= query.size()) {
    auto end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const auto piece = query.substr(start, end - start);
    auto take = [&](std::string_view key, std::optional<std::string>& slot) {
      if (piece.starts_with(key)) {
        slot = decode_query_value(piece.substr(key.size()));
        return true;
      }
      return false;
    };
    take("token=", params.token) || take("refreshToken=", params.refresh_token) || take("state=", params.state) ||
        take("email=", params.email);
    start = end + 1;
  }
  return params;
}

base::Result<std::unique_ptr<CallbackListener>> CallbackListener::start(Auth& auth, std::uint16_t port,
                                                                        std::string window) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return base::fail(std::strerror(errno));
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
  return std::unique_ptr<CallbackListener>(new CallbackListener(auth, fd, ntohs(addr.sin_port), std::move(window)));
}

CallbackListener::CallbackListener(Auth& auth, int fd, std::uint16_t port, std::string window)
    : auth_(auth), fd_(fd), port_(port), window_(std::move(window)) {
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
  auto params = parse_callback_params(query_of(*target));
  const auto mismatch = [&] {
    log::warn(kLogTarget, "OAuth callback CSRF state mismatch — rejecting request",
              {log::text("received_state", params.state.value_or(""))});
    return bad_request("Bad Request: invalid or missing state parameter");
  };
  if (!auth_.oauth_state_matches(params.state)) return mismatch();
  // Nothing to store means nothing was signed in: no success page for it.
  if (!params.token || params.token->empty()) return bad_request("Bad Request: missing token parameter");
  if (!auth_.oauth_state_take(params.state)) return mismatch();

  std::string email;
  if (params.email && !params.email->empty()) email = *params.email;
  else email = auth_.keyring_get_password(kEmailEntry).value_or("");

  // The token first: the e-mail entry names the current account only once its token is there.
  if (auto stored = auth_.keyring_set_password(auth_jwt_key(email), *params.token); !stored) {
    log::error(kLogTarget, "failed to store OAuth token from callback server",
               {log::text("error", stored.error().message)});
    return reply("500 Internal Server Error", "text/plain",
                 "Sign-in could not be completed: the session could not be stored. Please try again.");
  }
  log::info(kLogTarget, "OAuth token stored from localhost callback");
  if (params.refresh_token && !params.refresh_token->empty()) {
    if (auto stored = auth_.keyring_set_password(auth_refresh_key(email), *params.refresh_token); !stored) {
      log::warn(kLogTarget, "failed to store OAuth refresh token", {log::text("error", stored.error().message)});
    }
  }
  if (!email.empty()) {
    if (auto stored = auth_.keyring_set_password(kEmailEntry, email); !stored) {
      log::warn(kLogTarget, "failed to store bootstrap email key", {log::text("error", stored.error().message)});
    }
  }
  auth_.clear_jwt_cache();
  auth_.activate_vault_in_background(*params.token,
                                     {.no_subject = "OAuth callback token has no parseable sub claim — vault not activated",
                                      .started = "OAuth callback: activating vault",
                                      .completed = "OAuth callback: vault activation complete",
                                      .failed = "failed to activate vault from OAuth callback",
                                      .timed_out = "OAuth callback: vault activation TIMED OUT after 60s — mount is stuck",
                                      .target = kLogTarget});
  auth_.shell().surface_window(window_);
  auth_.shell().emit(kSignedInEvent, nlohmann::json{{"signed_in", true}});
  return reply("200 OK", "text/html", kSuccessPage);
}

}  // namespace vantlecor::auth

#include "shell/ui_server.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <future>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/error_kinds.h"
#include "base/fs.h"
#include "base/hash.h"
#include "base/json.h"
#include "base/log.h"
#include "base/random.h"
#include "base/task.h"
#include "config/cloud_address.h"
#include "net/listen_socket.h"
#include "shell/app_config.h"
#include "shell/capabilities.h"

namespace vantlecor::shell {

namespace {

constexpr std::string_view kServerTarget = "vantlecor_desktop_lib::platform::ui_server";

// Request bodies: the pages' HTTP facility carries an outgoing body of up to 64 MiB (as a JSON
// string, with room for its escaping); every other command's arguments fit in 1 MiB.
constexpr std::size_t kMaxHttpFacilityCall = (std::size_t{64} << 20) + (std::size_t{64} << 10);
constexpr std::size_t kMaxCall = std::size_t{1} << 20;
constexpr std::string_view kLargeBodyCommand = "plugin:http|fetch";
// A request's head, and each later read, must arrive within this; an idle connection is closed.
constexpr time_t kReadDeadlineSeconds = 2;
// Each connection is served on a thread of its own, up to this many at once; beyond it new
// connections wait. Idle sockets and event streams then never hold up a command.
constexpr std::size_t kMaxConnectionThreads = 256;

// The server's task queue: a thread per waiting connection, made when none is free, kept for
// later ones. Its mutex guards the jobs, the counts and the stop flag.
class ConnectionThreads final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> job) override {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
      if (jobs_.size() > idle_ && threads_.size() < kMaxConnectionThreads) threads_.emplace_back([this] { work(); });
    }
    ready_.notify_one();
  }
  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    for (std::thread& t : threads_) t.join();  // enqueue is over once the server stopped
    threads_.clear();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        ++idle_;
        ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        --idle_;
        if (jobs_.empty()) return;  // stopping, with nothing left to serve
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

void answer_json(httplib::Response& res, const nlohmann::json& body) {
  res.status = 200;
  res.set_content(base::compact(body), "application/json");
}

// A command that fails with an object payload hands the page that object; every other failure
// is its text. This is where a payload is first written out.
nlohmann::json error_value(const base::Error& e) {
  if (e.payload && e.payload->is_object()) return *e.payload;
  return answer_error_text(e);
}

// True when a JSON call names the one command allowed a large body.
bool large_body_command(const std::string& body) {
  auto parsed = base::parse_json(body);
  if (!parsed || !parsed->is_object()) return false;
  auto cmd = parsed->find("cmd");
  return cmd != parsed->end() && cmd->is_string() && cmd->get_ref<const std::string&>() == kLargeBodyCommand;
}

constexpr std::string_view kListenCommand = "plugin:event|listen";

}  // namespace

// One window's side of the channel: its token and the events waiting for its stream.
struct WindowPort {
  std::string label;
  std::string token;
  std::deque<std::string> pending;  // framed server-sent events
  std::uint64_t stream = 0;         // the newest stream; older streams end
  bool closed = false;
  bool retired = false;  // navigated away: its token is refused, its stream ends once drained
  bool overflow_logged = false;
};

struct UiServer::Impl {
  Options options;
  httplib::Server server;
  base::OwnedTask listener;
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, std::shared_ptr<WindowPort>, std::less<>> ports;  // by label
  // Navigated away, until their page has read where to go (then dropped).
  std::vector<std::shared_ptr<WindowPort>> retired_ports;
  bool stopping = false;
  int port = 0;
  std::string asset_token;  // set before the server starts, read-only after

  explicit Impl(Options o) : options(std::move(o)) {}

  // The live window of `token`. With `to_hear_navigation`, also a navigated window whose page
  // has not yet heard its new address: a page that loaded the old address after the navigation
  // can still read the one event that tells it where to go.
  std::shared_ptr<WindowPort> port_for_token(std::string_view token, bool to_hear_navigation = false) {
    std::lock_guard lock(mutex);
    std::shared_ptr<WindowPort> found;
    // Every entry is compared, in constant time, so timing tells nothing about the tokens.
    for (auto& [_, p] : ports) {
      const bool usable = !p->retired || (to_hear_navigation && !p->pending.empty());
      if (base::same_secret(p->token, token) && !p->closed && usable) found = p;
    }
    if (!found && to_hear_navigation) {
      for (const auto& p : retired_ports) {
        if (base::same_secret(p->token, token) && !p->pending.empty()) found = p;
      }
    }
    return found;
  }

  // The status that refuses a request from its head alone (before any body is read), or 0.
  // Host and Origin are checked on every request, the window token on every channel request.
  int refusal(const httplib::Request& req) {
    if (req.get_header_value_count("Host") != 1 || req.get_header_value_count("Origin") > 1) return 400;
    std::string own_host = fmt::format("127.0.0.1:{}", port);
    if (req.get_header_value("Host") != own_host) return 403;
    if (req.has_header("Origin") && req.get_header_value("Origin") != "http://" + own_host) return 403;
    if (req.path.starts_with("/ipc/")) {
      if (!port_for_token(req.get_header_value(std::string(kWindowTokenHeader)), req.path == "/ipc/events")) {
        log::warn(kServerTarget, "channel request without a valid window token refused");
        return 403;
      }
    } else if ((req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0") ||
               req.has_header("Transfer-Encoding")) {
      return 413;  // nothing but a command call carries a body
    }
    return 0;
  }

  void handle_invoke(const httplib::Request& req, httplib::Response& res) {
    auto window = port_for_token(req.get_header_value(std::string(kWindowTokenHeader)));
    if (!window) {
      // No command runs for a caller without its window's token.
      log::warn(kServerTarget, "command call without a valid window token refused");
      res.status = 403;
      return;
    }
    if (req.body.size() > kMaxCall && req.get_header_value(std::string(kCommandHeader)) != kLargeBodyCommand &&
        !large_body_command(req.body)) {
      res.status = 413;
      return;
    }
    Invocation inv;
    inv.window = window->label;
    for (const auto& [name, value] : req.headers) {
      if (name != kWindowTokenHeader) inv.headers.emplace(name, value);
    }
    if (req.get_header_value("Content-Type").starts_with("application/octet-stream")) {
      inv.name = req.get_header_value(std::string(kCommandHeader));
      inv.args = Bytes(req.body.begin(), req.body.end());
    } else {
      const nlohmann::json body = base::parse_json(req.body).value_or(nullptr);  // not an object: refused below
      auto cmd = body.is_object() ? body.find("cmd") : body.end();
      if (!body.is_object() || cmd == body.end() || !cmd->is_string()) {
        res.status = 400;
        res.set_content("expected {\"cmd\": name, \"args\": value}", "text/plain");
        return;
      }
      inv.name = cmd->get<std::string>();
      auto args = body.find("args");
      inv.args = args == body.end() ? nlohmann::json::object() : *args;
    }
    auto answer = std::make_shared<std::promise<Answer>>();
    auto future = answer->get_future();
    inv.responder = Responder(inv.name, [answer](Answer a) { answer->set_value(std::move(a)); });
    options.invoke(std::move(inv));
    Answer a = future.get();
    if (a) {
      answer_json(res, nlohmann::json{{"ok", std::move(*a)}});
    } else {
      answer_json(res, nlohmann::json{{"error", error_value(a.error())}});
    }
  }

  void handle_events(const httplib::Request& req, httplib::Response& res) {
    auto window = port_for_token(req.get_header_value(std::string(kWindowTokenHeader)), true);
    if (!window) {
      log::warn(kServerTarget, "event stream without a valid window token refused");
      res.status = 403;
      return;
    }
    // A window that may not listen to events gets no stream of them.
    if (!check_command_permission(kListenCommand, window->label, true)) {
      log::warn(kServerTarget, "event stream of a window that may not listen refused",
                {log::text("window", window->label)});
      res.status = 403;
      return;
    }
    std::uint64_t stream;
    {
      std::lock_guard lock(mutex);
      stream = ++window->stream;
    }
    changed.notify_all();
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider("text/event-stream", [this, window, stream](size_t, httplib::DataSink& sink) {
      std::string out;
      {
        std::unique_lock lock(mutex);
        auto ready = [&] {
          return stopping || window->closed || window->stream != stream || !window->pending.empty() || window->retired;
        };
        if (!changed.wait_for(lock, std::chrono::seconds(15), ready)) {
          out = ": keep-alive\n\n";  // also finds out when the reader has gone
        } else if (window->stream != stream && !stopping && !window->closed && !window->retired) {
          // Another page of the window (a second tab) took the stream: this page hears so
          // once, instead of taking it back on its next reconnect.
          lock.unlock();
          const std::string replaced = fmt::format("event: {}\ndata: null\n\n", kReplacedEvent);
          (void)sink.write(replaced.data(), replaced.size());
          sink.done();
          return true;
        } else if (stopping || window->closed || window->stream != stream ||
                   (window->retired && window->pending.empty())) {
          sink.done();
          return true;
        } else {
          while (!window->pending.empty()) {
            out += window->pending.front();
            window->pending.pop_front();
          }
        }
      }
      return sink.write(out.data(), out.size());
    });
  }

  void handle_asset_file(const httplib::Request& req, httplib::Response& res) {
    if (asset_token.empty() || !base::same_secret(asset_token, req.matches[1].str())) {
      log::warn(kServerTarget, "asset request without the asset token refused");
      res.status = 403;
      return;
    }
    std::string path = shell::percent_decode_path(req.matches[2].str());
    if (!path.starts_with('/')) path.insert(0, "/");
    auto inside = shell::asset_path_in_scope(options.asset_root, path);
    if (!inside) {
      log::warn(kServerTarget, "asset path outside the allowed scope refused", {log::text("path", path)});
      res.status = 403;
      return;
    }
    auto bytes = base::read_file_beneath(options.asset_root, *inside);
    if (!bytes) {
      if (bytes.error().kind == base::kNotFound) {
        res.status = 404;
        return;
      }
      log::warn(kServerTarget, "asset file refused",
                {log::text("path", path), log::text("error", bytes.error().message)});
      res.status = 403;
      return;
    }
    std::string type = shell::media_type_for(path, *bytes);
    res.set_content(std::move(*bytes), type);
  }

  void handle_embedded(const httplib::Request& req, httplib::Response& res) {
    shell::AssetResponse asset = shell::serve_embedded(*options.assets, req.path, options.security_policy,
                                                      req.get_header_value("Accept-Encoding"));
    res.status = asset.status;
    if (asset.status != 200) return;
    if (!asset.security_policy.empty()) res.set_header("Content-Security-Policy", asset.security_policy);
    res.set_header("Vary", "Accept-Encoding");
    if (asset.encoding == shell::AssetEncoding::Identity) {
      res.set_content(std::move(asset.body), asset.content_type);
      return;
    }
    // The stored bytes go out as they are: a provider of known length is never compressed again
    // by the server library, which compresses only bodies and chunked providers.
    res.set_header("Content-Encoding", std::string(shell::content_encoding_name(asset.encoding)));
    std::span<const unsigned char> bytes = asset.encoded;
    res.set_content_provider(bytes.size(), asset.content_type,
                             [bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               if (offset >= bytes.size()) return false;
                               length = std::min(length, bytes.size() - offset);
                               return sink.write(reinterpret_cast<const char*>(bytes.data() + offset), length);
                             });
  }
};

UiServer::UiServer(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

UiServer::~UiServer() { stop(); }

base::Status UiServer::start() {
  Impl& s = *impl_;
  s.asset_token = VTRY(base::random_token(32));
  s.server.new_task_queue = [] { return new ConnectionThreads(); };
  s.server.set_payload_max_length(kMaxHttpFacilityCall);
  s.server.set_read_timeout(kReadDeadlineSeconds, 0);
  s.server.set_keep_alive_timeout(kReadDeadlineSeconds);
  // An answer goes out as soon as it is written, not held back for the head's acknowledgement.
  s.server.set_tcp_nodelay(true);
  // Runs on the request's head, before its body is read.
  s.server.set_pre_routing_handler([&s](const httplib::Request& req, httplib::Response& res) {
    const int refused = s.refusal(req);
    if (refused == 0) return httplib::Server::HandlerResponse::Unhandled;
    res.status = refused;
    res.set_header("Connection", "close");  // an unread body must not be taken for a next request
    return httplib::Server::HandlerResponse::Handled;
  });
  s.server.Post("/ipc/invoke",
                [&s](const httplib::Request& req, httplib::Response& res) { s.handle_invoke(req, res); });
  s.server.Get("/ipc/events", [&s](const httplib::Request& req, httplib::Response& res) { s.handle_events(req, res); });
  s.server.Get("/asset/([^/]*)/(.*)",
               [&s](const httplib::Request& req, httplib::Response& res) { s.handle_asset_file(req, res); });
  s.server.Get(".*", [&s](const httplib::Request& req, httplib::Response& res) { s.handle_embedded(req, res); });

  // The library's own options would add SO_REUSEPORT, letting another process share the port.
  s.server.set_socket_options([](socket_t fd) { net::set_listen_socket_options(fd); });
  int port = s.server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return base::fail("failed to bind the UI server to 127.0.0.1");
  s.port = port_ = port;
  auto ended = std::make_shared<std::atomic<bool>>(false);
  s.listener = base::OwnedTask("ui-server", [&s, ended](std::stop_token) {
    s.server.listen_after_bind();
    ended->store(true);
  });
  // The server's stop reaches only a running accept loop: a stop that came before the loop began
  // would be lost and leave the loop waiting for ever, so start returns once the loop runs.
  while (!s.server.is_running() && !ended->load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
  log::info(kServerTarget, "UI server listening", {log::display("port", port)});
  return {};
}

void UiServer::stop() {
  if (!impl_) return;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->changed.notify_all();
  impl_->server.stop();
  impl_->listener.stop();
}

std::string UiServer::origin() const { return fmt::format("http://127.0.0.1:{}", port_); }

std::string UiServer::open_page(std::string_view label, std::string_view path) {
  return install_page(label, path, false);
}

std::string UiServer::navigate_page(std::string_view label, std::string_view path) {
  return install_page(label, path, true);
}

std::string UiServer::page_url(std::string_view label, std::string_view path, std::string_view token) const {
  // The token rides in the fragment, which browsers never send to the server; the label in the
  // query lets the page pick its view before its first call.
  // A run pointed at another cloud service tells its pages too; the allowlist the override
  // passed admits no character that would need escaping in a query.
  const auto cloud = config::api_base_url_override();
  return fmt::format("{}{}{}label={}{}{}#token={}&asset={}", origin(), path,
                     path.find('?') == std::string_view::npos ? '?' : '&', label, cloud ? "&cloud=" : "",
                     cloud.value_or(""), token, impl_->asset_token);
}

std::string UiServer::install_page(std::string_view label, std::string_view path, bool tell_old) {
  auto token = base::random_token(32);
  auto port = std::make_shared<WindowPort>();
  port->label = std::string(label);
  port->token = token ? *token : std::string();
  if (!token) log::error(kServerTarget, "no window token could be made", {log::text("error", token.error().message)});
  std::string url = page_url(label, path, port->token);
  {
    std::lock_guard lock(impl_->mutex);
    if (auto old = impl_->ports.find(label); old != impl_->ports.end()) {
      WindowPort& p = *old->second;
      if (tell_old) {
        // The page reading the old stream, or the next to open it, hears where to go; then
        // its stream ends.
        p.retired = true;
        std::erase_if(impl_->retired_ports, [](const auto& r) { return r->pending.empty(); });
        impl_->retired_ports.push_back(old->second);
        p.pending.push_back(
            fmt::format("event: {}\ndata: {}\n\n", kNavigateEvent, base::compact(nlohmann::json{{"url", url}})));
      } else {
        p.closed = true;
      }
    }
    impl_->ports[std::string(label)] = port;
  }
  impl_->changed.notify_all();
  return url;
}

void UiServer::close_page(std::string_view label) {
  {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->ports.find(label);
    if (it == impl_->ports.end()) return;
    it->second->closed = true;
    impl_->ports.erase(it);
  }
  impl_->changed.notify_all();
}

void UiServer::push_event(std::string_view label, std::string_view event, const std::string& payload_json) {
  {
    // A line break would end the event's framing early.
    if (event.find_first_of("\r\n") != std::string_view::npos) return;
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->ports.find(label);
    if (it == impl_->ports.end()) return;
    WindowPort& p = *it->second;
    if (p.pending.size() >= impl_->options.max_pending_events) {
      if (!p.overflow_logged) {
        log::warn(kServerTarget, "window event queue full; events dropped", {log::text("window", p.label)});
        p.overflow_logged = true;
      }
      return;
    }
    p.overflow_logged = false;
    p.pending.push_back(fmt::format("event: {}\ndata: {}\n\n", event, payload_json));
  }
  impl_->changed.notify_all();
}

}  // namespace vantlecor::shell

// The loopback server between the window pages and the host. It serves the embedded UI and
// local asset files, takes command calls on POST /ipc/invoke and streams each window's events
// on GET /ipc/events (server-sent events, read with fetch since the token travels in a header).
//
// Every window gets its own random token when its page opens; a call must carry it in the
// header X-Vantlecor-Window-Token, and the token alone decides the calling window's label.
// Every request must name Host 127.0.0.1:<port>; an Origin header, when sent, must be this
// server's own origin. No CORS headers are ever sent.
//
// POST /ipc/invoke takes {"cmd": name, "args": value} (or a raw body with the command in the
// header X-Vantlecor-Command) and answers {"ok": value} or {"error": text} ({"error": object}
// for the commands whose failure is a JSON object).
//
// A window's page address is its path with "?label=<label>#token=<token>&asset=<asset token>".
//
// GET /asset/<asset token>/<absolute path> serves a local file from the data root's "coaches"
// folder. The asset token is one random value per run, handed to every page with its window
// token (a media element cannot send a header); the file is opened once without following
// links and served from that descriptor.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/result.h"
#include "shell/assets.h"
#include "shell/headless_shell.h"
#include "shell/invocation.h"

namespace vantlecor::shell {

inline constexpr std::string_view kWindowTokenHeader = "X-Vantlecor-Window-Token";
inline constexpr std::string_view kCommandHeader = "X-Vantlecor-Command";

class UiServer final : public PageHost {
 public:
  struct Options {
    const shell::AssetTable* assets = nullptr;
    std::string security_policy;             // base policy of every page
    std::filesystem::path asset_root;        // the data root; asset URLs serve its "coaches" folder only
    std::function<void(Invocation)> invoke;  // receives every authenticated call
    std::size_t max_pending_events = 1024;   // per window, while no stream reads them
  };

  explicit UiServer(Options options);
  ~UiServer() override;

  // Binds 127.0.0.1 on an ephemeral port and starts serving.
  base::Status start();
  void stop();
  int port() const { return port_; }
  std::string origin() const;

  std::string open_page(std::string_view label, std::string_view path) override;
  std::string navigate_page(std::string_view label, std::string_view path) override;
  void close_page(std::string_view label) override;
  void push_event(std::string_view label, std::string_view event, const std::string& payload_json) override;

 private:
  std::string page_url(std::string_view label, std::string_view path, std::string_view token) const;
  // A new port for the window; the old one is closed, or with `tell_old` told the new address.
  std::string install_page(std::string_view label, std::string_view path, bool tell_old);

  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

}  // namespace vantlecor::shell

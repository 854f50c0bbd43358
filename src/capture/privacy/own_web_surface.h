// This program's own web pages, which are never captured: the cloud service's domain and its
// subdomains, the development servers on localhost / 127.0.0.1 ports 5000 and 5173, and the
// loopback UI server that serves this program's windows.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "capture/types.h"

namespace vantlecor::capture::privacy {

// What of this program's own surfaces is known only at run time.
struct OwnSurfaces {
  std::optional<std::uint16_t> ui_server_port;  // the loopback UI server's port, once it listens
};

// The program's own web domain (the default cloud address's host).
std::string_view own_web_domain();

// The surface an address belongs to ("api.vantlecor.app", "localhost:5173"), or none.
std::optional<std::string> is_own_web_surface(std::string_view text, const OwnSurfaces& own = {});

// Skips the program's own pages, found by address, by an address in the title, or (for a
// browser whose address is unknown) by the page text naming one of them.
class OwnWebSurfaceGate final : public CaptureGate {
 public:
  explicit OwnWebSurfaceGate(OwnSurfaces own) : own_(own) {}
  std::optional<CaptureSkipReason> check(const CaptureGateContext& context) override;

 private:
  OwnSurfaces own_;  // immutable
};

}  // namespace vantlecor::capture::privacy

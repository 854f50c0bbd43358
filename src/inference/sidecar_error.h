// Why a start of the local model server failed, as one value: the kind tells the caller
// whether to retry on another port, without the GPU, or not at all, and each kind has one
// sentence for the user. When the server itself ended, its last standard-error lines decide
// the kind (classify_sidecar_exit).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vantlecor::inference {

enum class SidecarErrorKind {
  OutOfMemory,
  VulkanInit,
  ModelFileBad,
  PortInUse,
  PortHijacked,
  EarlyExit,
  Timeout,
  Spawn
};

struct SidecarError {
  SidecarErrorKind kind = SidecarErrorKind::Spawn;
  // The server's captured standard-error lines, oldest first, at most 32, as it wrote them
  // (every kind but Spawn).
  std::vector<std::string> stderr_lines;
  std::string detail;                       // ModelFileBad: the last captured line, or "unknown"
  std::uint16_t port = 0;                   // PortHijacked
  std::uint16_t status = 0;                 // PortHijacked: the HTTP status that answered
  std::optional<std::int32_t> exit_status;  // EarlyExit: none when a signal ended the server
  std::uint64_t secs = 0;                   // Timeout
  base::Error error;                        // Spawn: the failure with its chain of context

  static SidecarError spawn(base::Error error);

  // The sentence shown to the user.
  std::string user_text() const;
  // The structured form for logs: the kind's name and its fields by name.
  std::string debug_text() const;
};

std::string_view sidecar_error_kind_name(SidecarErrorKind kind);

// The kind a server's standard-error text points at (the text lower-cased, lines joined with
// "\n"): OutOfMemory, VulkanInit, PortInUse or ModelFileBad, tried in that order; none when
// nothing matches (the caller reports EarlyExit).
std::optional<SidecarErrorKind> classify_sidecar_exit(std::string_view lowered);

// A failed reservation of a local port for the server (`cause`: the system's error).
SidecarError port_reserve_error(base::Error cause);
// A failure to build the health-check HTTP client.
SidecarError health_client_error(base::Error cause);

}  // namespace vantlecor::inference

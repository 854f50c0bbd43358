#include "inference/sidecar_error.h"

#include <array>
#include <ranges>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace vantlecor::inference {
namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// One row of the classifier: any single substring, or any pair that must both occur (anywhere
// in the text, not necessarily on one line).
struct ExitRow {
  SidecarErrorKind kind;
  std::vector<std::string_view> any;
  std::vector<std::array<std::string_view, 2>> both;
};

const std::vector<ExitRow>& exit_rows() {
  static const std::vector<ExitRow> rows = {
      {SidecarErrorKind::OutOfMemory,
       {"out of memory", "ggml_cuda_compute_forward", "cudaerrormemoryallocation", "vk_error_out_of_device_memory"},
       {{"allocate", "failed"}}},
      {SidecarErrorKind::VulkanInit,
       {"vk_error_initialization_failed", "vk_error_device_lost", "vk_error_incompatible_driver"},
       {{"vulkan", "failed to initialize"}}},
      {SidecarErrorKind::PortInUse,
       {"address already in use", "eaddrinuse", "couldn't bind", "could not bind", "failed to bind"},
       {{"bind", "already in use"}}},
      {SidecarErrorKind::ModelFileBad,
       {"magic mismatch", "invalid gguf", "failed to load model", "unknown model architecture"},
       {}},
  };
  return rows;
}

std::string optional_form(const std::optional<std::int32_t>& value) {
  return value ? fmt::format("Some({})", *value) : std::string("None");
}

}  // namespace

SidecarError SidecarError::spawn(base::Error error) {
  SidecarError e;
  e.kind = SidecarErrorKind::Spawn;
  e.error = std::move(error);
  return e;
}

std::string_view sidecar_error_kind_name(SidecarErrorKind kind) {
  switch (kind) {
    case SidecarErrorKind::OutOfMemory: return "OutOfMemory";
    case SidecarErrorKind::VulkanInit: return "VulkanInit";
    case SidecarErrorKind::ModelFileBad: return "ModelFileBad";
    case SidecarErrorKind::PortInUse: return "PortInUse";
    case SidecarErrorKind::PortHijacked: return "PortHijacked";
    case SidecarErrorKind::EarlyExit: return "EarlyExit";
    case SidecarErrorKind::Timeout: return "Timeout";
    case SidecarErrorKind::Spawn: return "Spawn";
  }
  return "Spawn";
}

std::string SidecarError::user_text() const {
  switch (kind) {
    case SidecarErrorKind::OutOfMemory: return "out of memory loading the model \u2014 try a smaller tier";
    case SidecarErrorKind::VulkanInit: return "Vulkan GPU initialization failed \u2014 falling back to CPU may help";
    case SidecarErrorKind::ModelFileBad: return "model file appears corrupted: " + detail;
    case SidecarErrorKind::PortInUse:
      return "another program is using the port the AI engine tried to open \u2014 retrying on a different one";
    case SidecarErrorKind::PortHijacked:
      return fmt::format(
          "another program answered on port {} (HTTP {}) where the AI engine was starting \u2014 retrying on a "
          "different port",
          port, status);
    case SidecarErrorKind::EarlyExit:
      return "llama-server exited unexpectedly during startup (status: " + optional_form(exit_status) + ")";
    case SidecarErrorKind::Timeout: return fmt::format("llama-server failed to become healthy within {}s", secs);
    case SidecarErrorKind::Spawn: return "failed to spawn llama-server: " + error.chain();
  }
  return {};
}

std::string SidecarError::debug_text() const {
  const std::string_view name = sidecar_error_kind_name(kind);
  const std::string lines = fmt::format(
      "stderr: [{}]",
      fmt::join(stderr_lines | std::views::transform([](const auto& l) { return fmt::format("{:?}", l); }), ", "));
  switch (kind) {
    case SidecarErrorKind::ModelFileBad: return fmt::format("{} {{ detail: {:?}, {} }}", name, detail, lines);
    case SidecarErrorKind::PortHijacked:
      return fmt::format("{} {{ port: {}, status: {}, {} }}", name, port, status, lines);
    case SidecarErrorKind::EarlyExit:
      return fmt::format("{} {{ status: {}, {} }}", name, optional_form(exit_status), lines);
    case SidecarErrorKind::Timeout: return fmt::format("{} {{ secs: {}, {} }}", name, secs, lines);
    case SidecarErrorKind::Spawn: return fmt::format("{}({})", name, error.chain());
    default: return fmt::format("{} {{ {} }}", name, lines);
  }
}

std::optional<SidecarErrorKind> classify_sidecar_exit(std::string_view lowered) {
  for (const ExitRow& row : exit_rows()) {
    for (std::string_view part : row.any) {
      if (contains(lowered, part)) return row.kind;
    }
    for (const auto& [first, second] : row.both) {
      if (contains(lowered, first) && contains(lowered, second)) return row.kind;
    }
  }
  return std::nullopt;
}

SidecarError port_reserve_error(base::Error cause) {
  return SidecarError::spawn(base::Error::wrap("could not reserve a local port for llama-server", std::move(cause)));
}

SidecarError health_client_error(base::Error cause) {
  return SidecarError::spawn(base::Error::wrap("failed to create health-check HTTP client", std::move(cause)));
}

}  // namespace vantlecor::inference

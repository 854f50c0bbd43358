// Commands of the application's start-up and lifecycle.
#include <cstdint>

#include <fmt/format.h>

#include "base/version.h"
#include "commands/call.h"
#include "commands/families.h"
#include "platform/shell.h"
#include "shell/main_window.h"
#include "shell/tray_status.h"

namespace vantlecor::commands {

namespace {

// An unsigned 64-bit count: a negative or fractional number is refused, never wrapped or cut.
base::Result<std::uint64_t> app_read_count(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const auto signed_value = value.get<std::int64_t>();
    if (signed_value >= 0) return static_cast<std::uint64_t>(signed_value);
    return base::fail(fmt::format("invalid value: integer `{}`, expected u64", value.dump()));
  }
  if (value.is_number_float()) {
    return base::fail(fmt::format("invalid type: floating point `{}`, expected u64", value.dump()));
  }
  return base::fail(fmt::format("invalid type: {}, expected u64", value.type_name()));
}

}  // namespace

void register_app_commands(CommandRegistry& r) {
  // The program's version for the UI's update page and its cloud requests.
  r.add("update_current_version", [](Call&) -> Answer { return Json(std::string(base::app_version())); });

  // The main page has painted: the main window is fitted to its monitor, shown and focused.
  r.add("main_window_ready", [](Call& call) -> Answer {
    auto shell = call.app().get<platform::Shell>();
    if (!shell) return nullptr;
    auto ready = call.app().get<shell::MainWindowReady>();
    shell::MainWindowReady unregistered;  // before set-up registers the shared flag
    shell::main_window_ready(*shell, ready ? *ready : unregistered);
    return nullptr;
  });

  // Status reports for the tray; without a tray they do nothing.
  r.add("set_tray_channel_error", [](Call& call) -> Answer {
    const bool error = VTRY(call.arg<bool>("error"));
    if (auto tray = call.app().get<shell::TrayStatus>()) tray->set_channel_error(error);
    return nullptr;
  });
  r.add("set_tray_classifying", [](Call& call) -> Answer {
    const bool classifying = VTRY(call.arg<bool>("classifying"));
    if (auto tray = call.app().get<shell::TrayStatus>()) tray->set_classifying(classifying);
    return nullptr;
  });
  r.add("set_tray_attention", [](Call& call) -> Answer {
    const std::uint64_t count = VTRY(call.arg_read<std::uint64_t>("count", app_read_count));
    if (auto tray = call.app().get<shell::TrayStatus>()) tray->set_attention(count);
    return nullptr;
  });
}

}  // namespace vantlecor::commands

#include "commands/families.h"

namespace vantlecor::commands {

base::Result<CommandTable> build_command_table() {
  CommandRegistry registry;
  register_app_commands(registry);
  register_system_commands(registry);
  register_cloud_auth_commands(registry);
  register_settings_commands(registry);
  register_storage_stats_commands(registry);
  register_recovery_commands(registry);
  register_update_commands(registry);
  register_relay_commands(registry);
  register_diagnostics_commands(registry);
  register_inference_commands(registry);
  register_screenshot_commands(registry);
  register_detector_commands(registry);
  register_search_commands(registry);
  register_history_commands(registry);
  register_schedule_commands(registry);
  return std::move(registry).freeze();
}

}  // namespace vantlecor::commands

// Command families: each registers the bodies of its commands in one function, in its own
// file under commands/. A new family adds its function here and one line in families.cpp.
#pragma once

#include "base/result.h"
#include "commands/table.h"

namespace vantlecor::commands {

void register_app_commands(CommandRegistry& registry);            // application start-up and lifecycle
void register_system_commands(CommandRegistry& registry);         // dispatch and system commands
void register_cloud_auth_commands(CommandRegistry& registry);     // cloud account and sign-in
void register_settings_commands(CommandRegistry& registry);       // the vault's settings and set-up
void register_storage_stats_commands(CommandRegistry& registry);  // counts from the vault database
void register_recovery_commands(CommandRegistry& registry);       // recovery key and restore
void register_update_commands(CommandRegistry& registry);         // update check, install and restart
void register_relay_commands(CommandRegistry& registry);          // phone relay identity and reachability
void register_diagnostics_commands(CommandRegistry& registry);    // privacy data, screen activity log, counters
void register_inference_commands(CommandRegistry& registry);      // local chat answers and their control, the prompt cache
void register_screenshot_commands(CommandRegistry& registry);     // stored screen frames
void register_detector_commands(CommandRegistry& registry);       // the pending suggestion, detector snoozes
void register_search_commands(CommandRegistry& registry);         // content search, documents and items by id
void register_history_commands(CommandRegistry& registry);        // the message history and a message's text
void register_schedule_commands(CommandRegistry& registry);       // schedules, their runs, cron previews, reminders

// Every family's commands, frozen into the table the dispatcher routes by.
base::Result<CommandTable> build_command_table();

}  // namespace vantlecor::commands

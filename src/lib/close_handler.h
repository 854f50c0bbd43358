// Closing a window hides it; the program quits only when the vault's settings ask for that. The
// first close for a vault tells the user, once, that the program keeps running in the tray.
#pragma once

#include <functional>
#include <string_view>

#include "lib/app_handle_slots.h"
#include "platform/shell.h"

namespace vantlecor::lib {

inline constexpr std::string_view kCloseHintTitle = "Vantlecor is still running";
inline constexpr std::string_view kCloseHintBody =
    "Vantlecor keeps watching from the system tray. Right-click the tray icon for options.";

// The shell's window listener: a close request is prevented, the window hidden and
// close_requested_task handed to `tasks`; other events are left to the shell. Runs on the
// shell's loop and waits for nothing.
bool handle_close_requested(platform::Shell& shell, std::string_view label, platform::WindowEvent event,
                            const std::function<void()>& start_task);

// What a close request means for the mounted vault: quit when `quit_on_close` is set, else show
// the notification once and save that it was shown. The check, the notification and the save
// are one writer turn of the vault's settings, so no concurrent settings change is lost; a
// failed save changes nothing and the next close offers the notification again.
void close_requested_task(AppHandle app);

}  // namespace vantlecor::lib

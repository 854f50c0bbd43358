// The tray: its icon, images and menu (built once by tray_create, the first step of set-up), the
// shared record TrayState that everything changing the tray afterwards goes through, and what
// the icon and menu do.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "lib/app_handle_slots.h"
#include "platform/shell.h"
#include "shell/tray_status.h"

namespace vantlecor::lib::tray {

inline constexpr std::string_view kTrayTarget = "vantlecor_desktop_lib::tray";

// Runs a task of its own, detached (the blocking pool in the program).
using TaskRunner = std::function<void(std::move_only_function<void()>)>;

// The menu's item ids.
inline constexpr std::string_view kOpenItem = "tray-open";
inline constexpr std::string_view kSidekickItem = "tray-sidekick";
inline constexpr std::string_view kUrgentItem = "tray-urgent-jump";
inline constexpr std::string_view kTodayItem = "nav-today";
inline constexpr std::string_view kStartRecordingItem = "start-recording";
inline constexpr std::string_view kStopRecordingItem = "stop-recording";
inline constexpr std::string_view kVoiceItem = "voice-assistant-info";
inline constexpr std::string_view kQuitItem = "quit";

// The fields the tooltip is built from, read once per refresh.
struct TooltipFields {
  bool recording = false;
  std::uint64_t urgent = 0;
  bool classifying = false;
  bool sidekick_paused = false;
  bool channel_error = false;
  bool cloud_limit = false;
};

std::string tray_tooltip_text(const TooltipFields& fields);
// The urgent item's text for `count` urgent items.
std::string urgent_item_text(std::uint64_t count);

// The menu as it is built: items and separators, top to bottom.
std::vector<platform::TrayMenuItem> tray_initial_menu();

// The tray's shared record. Lock-free: the flags and the count are independent atomics, and each
// refresh builds the tooltip from what it reads at its start. The shell it talks to outlives it.
class TrayState final : public shell::TrayStatus, public std::enable_shared_from_this<TrayState> {
 public:
  TrayState(platform::Shell& shell, base::Clock& clock, TaskRunner tasks, platform::Image normal,
            platform::Image urgent);

  const platform::Image& normal_image() const { return normal_; }
  const platform::Image& urgent_image() const { return urgent_; }

  void set_channel_error(bool error) override;
  void set_classifying(bool classifying) override;
  void set_attention(std::uint64_t count) override;
  void set_sidekick_paused(bool paused);
  void set_cloud_limit(bool reached);
  // The recording items and flag; the recording code calls it through tray_set_recording.
  void set_recording(bool recording);

  // Sets the tooltip from the fields as they are now.
  void refresh_tooltip();
  // Sets an item's text (errors ignored); for the shortcut labels.
  void set_item_text(std::string_view item_id, std::string text);

 private:
  // After 500 ms: the image that matches the count then, unless a later crossing followed.
  void swap_icon_later(std::uint64_t generation);

  platform::Shell& shell_;
  base::Clock& clock_;
  const TaskRunner tasks_;
  const platform::Image normal_;
  const platform::Image urgent_;
  std::atomic<std::uint64_t> urgent_count_{0};
  std::atomic<std::uint64_t> icon_generation_{0};
  std::atomic<bool> recording_{false};
  std::atomic<bool> classifying_{false};
  std::atomic<bool> sidekick_paused_{false};
  std::atomic<bool> channel_error_{false};
  std::atomic<bool> cloud_limit_{false};
};

// Sets the tooltip of `tray` from its fields.
inline void tray_refresh_tooltip(TrayState& tray) { tray.refresh_tooltip(); }
// Marks the tray as recording or not, when it is registered.
void tray_set_recording(const base::StateStore& state, bool recording);

// A meeting recording that ended and was saved.
struct SavedMeeting {
  std::string id;
  std::string title;
};

// The recording state slot, registered by the meeting recorder. Its start marks the tray as
// recording; its stop marks it idle as the capture stops.
class RecordingState {
 public:
  virtual ~RecordingState() = default;
  virtual base::Status start(AppHandle app) = 0;
  virtual base::Result<SavedMeeting> stop_and_save(AppHandle app) = 0;
};

// Builds the icon with its images and menu and registers TrayState (also as shell::TrayStatus).
// `urgent_png` is the urgent picture's file; undecodable, it is replaced by the normal image.
base::Status tray_create(AppHandle app, base::Clock& clock, TaskRunner tasks, std::span<const std::uint8_t> urgent_png);

// Shows, un-minimises and focuses the main window.
void focus_main_window(platform::Shell& shell);
// Brings the main window forward and sends it "nav:goto" with `route`.
void navigate_main(platform::Shell& shell, std::string_view route);
// True when a session token is stored that has not expired; otherwise routes the main window
// to "/sign-in" and returns false.
bool tray_require_sign_in(AppHandle app);

// The callbacks tray_create attaches; called on the shell's loop.
void tray_on_icon_event(AppHandle app, const platform::TrayIconEvent& event);
void tray_on_menu_event(AppHandle app, TaskRunner tasks, std::string_view item_id);

// Opens the Sidekick panel for the foreground window; not available until the Sidekick is built.
base::Status sidekick_invoke(AppHandle app);

}  // namespace vantlecor::lib::tray

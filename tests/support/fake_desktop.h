// A scripted desktop for tests: windows with titles, owners, classes and states, child
// windows in order, processes by id, and the foreground window. A test builds one small
// screen with add_window / add_child / add_process and points the focus at a window.
// Thread-safe: one mutex guards the whole script.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "platform/desktop_port.h"
#include "support/gate.h"

namespace vantlecor::test {

// A text editor control's answers.
struct FakeEditorSetup {
  std::optional<std::int64_t> length;   // none: the control hangs and the request times out
  std::string document;                 // the bytes it holds
  std::optional<std::int64_t> copied;   // bytes it says it copied (none: as many as fit)
  bool copy_fails = false;              // the copy request fails
  std::optional<std::size_t> readable;  // bytes the process memory gives back (none: all)
};

struct FakeWindowSetup {
  std::optional<std::string> title = std::string();  // none: reading the title fails
  std::optional<std::uint32_t> pid;                  // none: the owner is unknown
  std::optional<std::string> class_name;             // none: the class cannot be read
  bool visible = true;
  bool no_activate = false;
  bool shell_surface = false;
  platform::ScreenRect rect{0, 0, 800, 600};
  bool answers = true;  // answers a liveness probe
  std::optional<FakeEditorSetup> editor;
  // The caret of the window's GUI thread; none: the thread's state cannot be read.
  std::optional<platform::GuiCaret> caret = platform::GuiCaret{};
  bool client_to_screen_fails = false;
};

// How a process's memory answers.
struct FakeProcessMemorySetup {
  bool denied = false;            // opening it is refused
  bool allocation_fails = false;  // no block can be had in it
};

class FakeDesktop final : public platform::DesktopPort {
 public:
  platform::WindowId add_window(FakeWindowSetup setup);
  platform::WindowId add_child(platform::WindowId parent, FakeWindowSetup setup);
  // A process and its image name; none: the image cannot be read.
  void add_process(std::uint32_t pid, std::optional<std::string> image_name);
  void focus(std::optional<platform::WindowId> window);
  void set_process_memory(std::uint32_t pid, FakeProcessMemorySetup setup);
  // The caret the window's GUI thread reports (none: its state cannot be read).
  void set_caret(platform::WindowId window, std::optional<platform::GuiCaret> caret);
  // The clock a hanging editor request moves forward by its time limit; none: it does not.
  void set_clock(base::ManualClock* clock);
  // Caret reads wait until `gate` opens (null: they do not wait).
  void hold_caret_reads(Gate* gate);
  // Process handles and blocks still open; both 0 once every read has released them.
  int open_process_handles() const;
  int live_allocations() const;
  int editor_length_calls() const;

  std::optional<platform::WindowId> foreground_window() override;
  base::Result<std::string> window_title(platform::WindowId window) override;
  std::optional<std::uint32_t> window_process_id(platform::WindowId window) override;
  base::Result<std::string> process_image_name(std::uint32_t process_id) override;
  base::Result<std::string> window_class(platform::WindowId window) override;
  bool is_visible(platform::WindowId window) override;
  bool is_no_activate(platform::WindowId window) override;
  bool is_shell_surface(platform::WindowId window) override;
  std::vector<platform::ChildWindow> child_windows(platform::WindowId window) override;
  base::Result<platform::ScreenRect> window_rect(platform::WindowId window) override;
  platform::WindowId root_ancestor(platform::WindowId window) override;
  std::optional<platform::WindowId> window_at_point(platform::ScreenPoint point) override;
  bool answers_within(platform::WindowId window, std::chrono::milliseconds budget) override;
  base::Result<std::int64_t> editor_length(platform::WindowId control, std::chrono::milliseconds timeout) override;
  base::Result<std::unique_ptr<platform::ProcessMemory>> open_process_memory(std::uint32_t process_id) override;
  base::Result<std::int64_t> editor_copy_text(platform::WindowId control, std::size_t buffer_size,
                                              std::uint64_t address, std::chrono::milliseconds timeout) override;
  base::Result<platform::GuiCaret> gui_thread_caret(platform::WindowId window) override;
  base::Result<platform::ScreenPoint> client_to_screen(platform::WindowId window, platform::ScreenPoint point) override;

  // For the fake's process memory.
  base::Result<std::uint64_t> allocate_in(std::uint32_t pid, std::size_t size);
  void release_block(std::uint64_t address);
  base::Result<std::string> read_block(std::uint64_t address, std::size_t size);
  void close_process();

 private:
  struct Window {
    FakeWindowSetup setup;
    platform::WindowId parent = platform::kNoWindow;
    std::vector<platform::WindowId> children;
  };
  const Window* find_locked(platform::WindowId window) const;
  void collect_locked(platform::WindowId window, std::vector<platform::ChildWindow>& out) const;

  mutable std::mutex mutex_;
  std::map<platform::WindowId, Window> windows_;
  std::map<std::uint32_t, std::optional<std::string>> processes_;
  std::optional<platform::WindowId> foreground_;
  platform::WindowId next_id_ = 0x1000;
  std::map<std::uint32_t, FakeProcessMemorySetup> memory_;
  struct Block {
    std::size_t size = 0;
    std::string bytes;  // what a copy wrote into it
    std::optional<std::size_t> readable;
  };
  std::map<std::uint64_t, Block> blocks_;
  std::uint64_t next_block_ = 0x10000;
  int open_handles_ = 0;
  int length_calls_ = 0;
  base::ManualClock* clock_ = nullptr;
  Gate* caret_gate_ = nullptr;
};

}  // namespace vantlecor::test

#include "support/fake_desktop.h"

#include <algorithm>

namespace vantlecor::test {

platform::WindowId FakeDesktop::add_window(FakeWindowSetup setup) {
  std::lock_guard lock(mutex_);
  const platform::WindowId id = next_id_++;
  windows_[id] = Window{std::move(setup), platform::kNoWindow, {}};
  return id;
}

platform::WindowId FakeDesktop::add_child(platform::WindowId parent, FakeWindowSetup setup) {
  std::lock_guard lock(mutex_);
  const platform::WindowId id = next_id_++;
  windows_[id] = Window{std::move(setup), parent, {}};
  windows_[parent].children.push_back(id);
  return id;
}

void FakeDesktop::add_process(std::uint32_t pid, std::optional<std::string> image_name) {
  std::lock_guard lock(mutex_);
  processes_[pid] = std::move(image_name);
}

void FakeDesktop::focus(std::optional<platform::WindowId> window) {
  std::lock_guard lock(mutex_);
  foreground_ = window;
}

const FakeDesktop::Window* FakeDesktop::find_locked(platform::WindowId window) const {
  const auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : &it->second;
}

std::optional<platform::WindowId> FakeDesktop::foreground_window() {
  std::lock_guard lock(mutex_);
  return foreground_;
}

base::Result<std::string> FakeDesktop::window_title(platform::WindowId window) {
  std::lock_guard lock(mutex_);
  const Window* w = find_locked(window);
  if (w == nullptr || !w->setup.title) return base::fail("title unreadable");
  return *w->setup.title;
}

std::optional<std::uint32_t> FakeDesktop::window_process_id(platform::WindowId window) {
  std::lock_guard lock(mutex_);
  const Window* w = find_locked(window);
  return w == nullptr ? std::nullopt : w->setup.pid;
}

base::Result<std::string> FakeDesktop::process_image_name(std::uint32_t process_id) {
  std::lock_guard lock(mutex_);
  const auto it = processes_.find(process_id);
  if (it == processes_.end() || !it->second) return base::fail("process image unreadable");
  return *it->second;
}

base::Result<std::string> FakeDesktop::window_class(platform::WindowId window) {
  std::lock_guard lock(mutex_);
  const Window* w = find_locked(window);
  if (w == nullptr || !w->setup.class_name) return base::fail("class unreadable");
  return *w->setup.class_name;
}

bool FakeDesktop::is_visible(platform::WindowId window) {
  std::lock_guard lock(mutex_);
  const Window* w = find_locked(window);
  return w != nullptr && w->setup.visible;
}

bool FakeDesktop::is_no_activate(platform::WindowId window) {
  std::lock_guard lock(mutex_);
  const Window* w = find_locked(window);
  return w != nullptr && w->setup.no_activate;
}

bool FakeDesktop::is_shell_surface(platform::WindowId window) {
  std::lock_guard lock(mutex_);
  const Window* w = find_locked(window);
  return w != nullptr && w->setup.shell_surface;
}

void FakeDesktop::collect_locked(platform::WindowId window, std::vector<platform::ChildWindow>& out) const {
  const Window* w = find_locked(window);
  if (w == nullptr) return;
  for (platform::WindowId child : w->children) {
    const Window* c = find_locked(child);
    out.push_back({child, c->setup.class_name, c->setup.visible});
    collect_locked(child, out);
  }
}

std::vector<platform::ChildWindow> FakeDesktop::child_windows(platform::WindowId window) {
  std::lock_guard lock(mutex_);
  std::vector<platform::ChildWindow> out;
  collect_locked(window, out);
  return out;
}

base::Result<platform::ScreenRect> FakeDesktop::window_rect(platform::WindowId window) {
  std::lock_guard lock(mutex_);
  const Window* w = find_locked(window);
  if (w == nullptr) return base::fail("no such window");
  return w->setup.rect;
}

platform::WindowId FakeDesktop::root_ancestor(platform::WindowId window) {
  std::lock_guard lock(mutex_);
  for (const Window* w = find_locked(window); w != nullptr && w->parent != platform::kNoWindow;
       w = find_locked(window)) {
    window = w->parent;
  }
  return window;
}

std::optional<platform::WindowId> FakeDesktop::window_at_point(platform::ScreenPoint point) {
  std::lock_guard lock(mutex_);
  std::optional<platform::WindowId> hit;
  for (const auto& [id, w] : windows_) {
    const auto& r = w.setup.rect;
    if (w.setup.visible && point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom) hit = id;
  }
  return hit;  // the last made window at the point lies on top
}

bool FakeDesktop::answers_within(platform::WindowId window, std::chrono::milliseconds) {
  std::lock_guard lock(mutex_);
  const Window* w = find_locked(window);
  return w == nullptr || w->setup.answers;
}

namespace {

class FakeProcessMemory final : public platform::ProcessMemory {
 public:
  FakeProcessMemory(FakeDesktop* desktop, std::uint32_t pid) : desktop_(desktop), pid_(pid) {}
  ~FakeProcessMemory() override { desktop_->close_process(); }
  base::Result<std::uint64_t> allocate(std::size_t size) override { return desktop_->allocate_in(pid_, size); }
  void release(std::uint64_t address) override { desktop_->release_block(address); }
  base::Result<std::string> read(std::uint64_t address, std::size_t size) override {
    return desktop_->read_block(address, size);
  }

 private:
  FakeDesktop* desktop_;
  std::uint32_t pid_;
};

}  // namespace

void FakeDesktop::set_process_memory(std::uint32_t pid, FakeProcessMemorySetup setup) {
  std::lock_guard lock(mutex_);
  memory_[pid] = setup;
}

void FakeDesktop::set_caret(platform::WindowId window, std::optional<platform::GuiCaret> caret) {
  std::lock_guard lock(mutex_);
  windows_.at(window).setup.caret = caret;
}

void FakeDesktop::set_clock(base::ManualClock* clock) {
  std::lock_guard lock(mutex_);
  clock_ = clock;
}

void FakeDesktop::hold_caret_reads(Gate* gate) {
  std::lock_guard lock(mutex_);
  caret_gate_ = gate;
}

int FakeDesktop::open_process_handles() const {
  std::lock_guard lock(mutex_);
  return open_handles_;
}

int FakeDesktop::live_allocations() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(blocks_.size());
}

int FakeDesktop::editor_length_calls() const {
  std::lock_guard lock(mutex_);
  return length_calls_;
}

base::Result<std::int64_t> FakeDesktop::editor_length(platform::WindowId control, std::chrono::milliseconds timeout) {
  base::ManualClock* clock = nullptr;
  std::optional<std::int64_t> length;
  {
    std::lock_guard lock(mutex_);
    ++length_calls_;
    const Window* w = find_locked(control);
    if (w == nullptr || !w->setup.editor) return base::fail("no answer");
    length = w->setup.editor->length;
    clock = clock_;
  }
  if (length) return *length;
  if (clock != nullptr) clock->advance(timeout);
  return base::fail("timed out");
}

base::Result<std::unique_ptr<platform::ProcessMemory>> FakeDesktop::open_process_memory(std::uint32_t process_id) {
  std::lock_guard lock(mutex_);
  if (memory_[process_id].denied) return base::fail("Access is denied.");
  ++open_handles_;
  return std::unique_ptr<platform::ProcessMemory>(std::make_unique<FakeProcessMemory>(this, process_id));
}

base::Result<std::int64_t> FakeDesktop::editor_copy_text(platform::WindowId control, std::size_t buffer_size,
                                                         std::uint64_t address, std::chrono::milliseconds) {
  std::lock_guard lock(mutex_);
  const Window* w = find_locked(control);
  const auto block = blocks_.find(address);
  if (w == nullptr || !w->setup.editor || w->setup.editor->copy_fails || block == blocks_.end()) {
    return base::fail("send failed");
  }
  const FakeEditorSetup& editor = *w->setup.editor;
  const std::size_t fit = std::min({editor.document.size(), buffer_size - 1, block->second.size});
  block->second.bytes = editor.document.substr(0, fit);
  block->second.readable = editor.readable;
  return editor.copied.value_or(static_cast<std::int64_t>(fit));
}

base::Result<std::uint64_t> FakeDesktop::allocate_in(std::uint32_t pid, std::size_t size) {
  std::lock_guard lock(mutex_);
  if (memory_[pid].allocation_fails) return base::fail("Not enough memory resources are available.");
  const std::uint64_t address = next_block_;
  next_block_ += 0x10000;
  blocks_[address] = Block{size, {}, std::nullopt};
  return address;
}

void FakeDesktop::release_block(std::uint64_t address) {
  std::lock_guard lock(mutex_);
  blocks_.erase(address);
}

base::Result<std::string> FakeDesktop::read_block(std::uint64_t address, std::size_t size) {
  std::lock_guard lock(mutex_);
  const auto it = blocks_.find(address);
  if (it == blocks_.end()) return base::fail("read failed");
  std::string bytes = it->second.bytes.substr(0, size);
  if (it->second.readable) bytes.resize(std::min(bytes.size(), *it->second.readable));
  return bytes;
}

void FakeDesktop::close_process() {
  std::lock_guard lock(mutex_);
  --open_handles_;
}

base::Result<platform::GuiCaret> FakeDesktop::gui_thread_caret(platform::WindowId window) {
  Gate* gate = nullptr;
  {
    std::lock_guard lock(mutex_);
    gate = caret_gate_;
  }
  if (gate != nullptr) gate->wait();
  std::lock_guard lock(mutex_);
  const Window* w = find_locked(window);
  if (w == nullptr || !w->setup.caret) return base::fail("thread state unreadable");
  return *w->setup.caret;
}

base::Result<platform::ScreenPoint> FakeDesktop::client_to_screen(platform::WindowId window,
                                                                  platform::ScreenPoint point) {
  std::lock_guard lock(mutex_);
  const Window* w = find_locked(window);
  if (w == nullptr || w->setup.client_to_screen_fails) return base::fail("conversion failed");
  return platform::ScreenPoint{point.x + w->setup.rect.left, point.y + w->setup.rect.top};
}

}  // namespace vantlecor::test

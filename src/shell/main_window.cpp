#include "shell/main_window.h"

#include <algorithm>

namespace vantlecor::shell {

void fit_window_to_work_area(platform::Shell& shell, std::string_view label) {
  auto monitor = shell.current_monitor(label);
  if (!monitor || !monitor->has_value()) return;
  const platform::Rect area = (*monitor)->work_area;
  auto outer = shell.outer_size(label);
  auto inner = shell.inner_size(label);
  if (!outer || !inner) return;
  int ow = outer->width, oh = outer->height;
  const int ih = inner->height;
  const int fw = std::max(ow - inner->width, 0), fh = std::max(oh - ih, 0);

  bool shrunk = false;
  if (ow > area.width) {
    (void)shell.set_size(label, std::max(area.width - fw, 1), ih);
    ow = area.width;
    shrunk = true;
  }
  if (oh > area.height) {
    (void)shell.set_size(label, std::max(ow - fw, 1), std::max(area.height - fh, 1));
    oh = area.height;
    shrunk = true;
  }
  auto position = shell.outer_position(label);
  if (!position) return;
  const int dx = std::max(area.width - ow, 0), dy = std::max(area.height - oh, 0);
  if (shrunk) {
    (void)shell.set_position(label, area.x + dx / 2, area.y + dy / 2);
    return;
  }
  const int nx = std::clamp(position->x, area.x, area.x + dx);
  const int ny = std::clamp(position->y, area.y, area.y + dy);
  if (nx != position->x || ny != position->y) (void)shell.set_position(label, nx, ny);
}

void main_window_ready(platform::Shell& shell, MainWindowReady& ready) {
  ready.ready->store(true);
  if (!shell.window(kMainWindow)) return;
  fit_window_to_work_area(shell, kMainWindow);
  (void)shell.show(kMainWindow);
  (void)shell.focus(kMainWindow);
}

}  // namespace vantlecor::shell

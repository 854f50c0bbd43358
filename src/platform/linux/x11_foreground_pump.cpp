// Our headers first: Xlib's macros (Status, ...) would break them.
#include "base/log.h"
#include "platform/foreground_pump.h"
#include "platform/linux/x11_shared.h"
// clang-format off
#include <X11/Xlib.h>
// clang-format on
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdlib>

#include <fmt/format.h>

namespace vantlecor::platform {

namespace {

constexpr std::string_view kPumpTarget = "vantlecor_desktop_lib::capture_loop";

void pump_watch_failed() { log::error(kPumpTarget, "foreground watch failed — foreground events will not fire"); }

// Owns the pump's display connection and its stop eventfd. Touched by the pump thread only,
// except `stop_fd_`, which the stop callback writes.
class X11ForegroundWatch {
 public:
  X11ForegroundWatch(Display* display, int stop_fd) : display_(display), stop_fd_(stop_fd) {}
  ~X11ForegroundWatch() {
    XCloseDisplay(display_);
    ::close(stop_fd_);
  }
  X11ForegroundWatch(const X11ForegroundWatch&) = delete;
  X11ForegroundWatch& operator=(const X11ForegroundWatch&) = delete;

  int stop_fd() const { return stop_fd_; }

  // Asks for the root window's property changes; done once the server has the request.
  void watch_root() {
    active_ = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    XSelectInput(display_, DefaultRootWindow(display_), PropertyChangeMask);
    XSync(display_, False);
  }

  void run(const std::function<void(std::uint32_t)>& on_event, const std::stop_token& stop) {
    while (!stop.stop_requested() && !x11_display_lost()) {
      drain(on_event);
      pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {stop_fd_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;  // EINTR
      if ((fds[1].revents & POLLIN) != 0) return;
      if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) return;  // the display went away
    }
  }

 private:
  void drain(const std::function<void(std::uint32_t)>& on_event) {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == PropertyNotify && event.xproperty.atom == active_) on_event(kForegroundEvent);
    }
  }

  Display* display_;
  int stop_fd_;
  Atom active_ = None;
};

}  // namespace

std::string default_display_name() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr ? std::string(display) : std::string();
}

void foreground_pump_run(const std::string& display_name, const ForegroundPumpCallbacks& callbacks,
                         std::stop_token stop) {
  const auto thread_id = static_cast<std::uint32_t>(::gettid());
  callbacks.report_thread_id(thread_id);
  if (display_name.empty()) return;
  Display* display = x11_open_display(display_name);
  if (display == nullptr) {
    pump_watch_failed();
    return;
  }
  const int stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_fd < 0) {
    XCloseDisplay(display);
    pump_watch_failed();
    return;
  }
  X11ForegroundWatch watch(display, stop_fd);
  std::stop_callback wake(stop, [fd = watch.stop_fd()] {
    const std::uint64_t one = 1;
    (void)!::write(fd, &one, sizeof one);  // a full counter still wakes the poll
  });
  watch.watch_root();
  log::info(kPumpTarget, fmt::format("foreground watch registered on thread {}", thread_id));
  watch.run(callbacks.on_event, stop);
  log::info(kPumpTarget, "foreground watch unregistered, message-pump thread exiting");
}

}  // namespace vantlecor::platform

// Window grabs on an X11 display: the window's rectangle is read from the root window, with
// XShmGetImage into a shared segment when the server offers MIT-SHM, else with XGetImage.
// 24- and 32-bit TrueColor pixels become top-down BGRA; the monitor is the RandR monitor
// under the window's centre. Parts of the window outside the root stay zero.
// Our headers first: Xlib's macros (Status, ...) would break them.
#include "platform/linux/x11_shared.h"
#include "platform/window_grab.h"
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
// clang-format on
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

namespace vantlecor::platform {
namespace {

// A visual's channel masks as shifts and widths.
struct GrabChannel {
  int shift = 0;
  int bits = 0;
  explicit GrabChannel(unsigned long mask) : shift(mask == 0 ? 0 : std::countr_zero(mask)), bits(std::popcount(mask)) {}
  std::uint8_t value(unsigned long pixel, unsigned long mask) const {
    if (bits == 0) return 0;
    const unsigned long v = (pixel & mask) >> shift;
    return bits >= 8 ? static_cast<std::uint8_t>(v >> (bits - 8))
                     : static_cast<std::uint8_t>((v * 255) / ((1UL << bits) - 1));
  }
};

class X11WindowGrabber final : public WindowGrabber {
 public:
  X11WindowGrabber(Display* display, bool use_shm) : display_(display), root_(DefaultRootWindow(display)) {
    use_shm_ = use_shm && XShmQueryExtension(display_) != 0;
  }
  ~X11WindowGrabber() override {
    release_segment();
    XCloseDisplay(display_);
  }

  base::Result<WindowFrame> capture_window(WindowId window) override {
    std::lock_guard lock(mutex_);
    if (window == kNoWindow) return base::fail("capture_window: null window");
    if (x11_display_lost()) return base::fail("capture_window: the X server is gone");
    const ScreenRect rect = VTRY(rect_locked(window));
    const auto size = VTRY(grab_size(rect));
    WindowFrame frame;
    frame.width = size.first;
    frame.height = size.second;
    frame.monitor = monitor_locked(rect);
    VTRY(copy_visible_locked(rect, frame));
    return frame;
  }

 private:
  base::Result<ScreenRect> rect_locked(WindowId window) {
    x11_last_error() = 0;
    auto rect = x11_window_rect(display_, root_, window);
    if (!rect) return base::fail(base::Error::wrap("GetWindowRect", std::move(rect).error()));
    return rect;
  }

  std::optional<std::string> monitor_locked(const ScreenRect& rect) {
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display_, root_, True, &count);
    if (monitors == nullptr) return std::nullopt;
    const int cx = rect.left + (rect.right - rect.left) / 2;
    const int cy = rect.top + (rect.bottom - rect.top) / 2;
    std::optional<std::string> name;
    for (int i = 0; i < count && !name; ++i) {
      const XRRMonitorInfo& m = monitors[i];
      if (cx < m.x || cy < m.y || cx >= m.x + m.width || cy >= m.y + m.height) continue;
      char* atom_name = m.name != 0 ? XGetAtomName(display_, m.name) : nullptr;
      if (atom_name != nullptr && *atom_name != '\0') name = atom_name;
      if (atom_name != nullptr) XFree(atom_name);
    }
    XRRFreeMonitors(monitors);
    return name;
  }

  // What of `rect` lies on the root window, copied into its place in the frame.
  base::Result<void> copy_visible_locked(const ScreenRect& rect, WindowFrame& frame) {
    XWindowAttributes root_attrs{};
    if (XGetWindowAttributes(display_, root_, &root_attrs) == 0) return base::fail("root window unreadable");
    const int left = std::max(rect.left, 0);
    const int top = std::max(rect.top, 0);
    const int right = std::min(rect.right, root_attrs.width);
    const int bottom = std::min(rect.bottom, root_attrs.height);
    if (right <= left || bottom <= top) return {};
    const auto width = static_cast<unsigned>(right - left);
    const auto height = static_cast<unsigned>(bottom - top);
    // Without shared memory (or when it fails) the pixels come through the connection.
    XImage* image = use_shm_ ? shm_image_locked(root_attrs, left, top, width, height) : nullptr;
    const bool shared = image != nullptr;
    if (!shared) image = XGetImage(display_, root_, left, top, width, height, AllPlanes, ZPixmap);
    if (image == nullptr) return base::fail("capture_window: the window's pixels could not be read");
    const base::Result<void> copied = take_pixels(*image, root_attrs.visual, frame, left - rect.left, top - rect.top);
    if (shared) image->data = nullptr;  // the segment's memory stays ours
    XDestroyImage(image);
    return copied;
  }

  // The image's pixels into the frame: in one copy when the image is the whole frame in the
  // frame's own layout, else into a zeroed frame row by row.
  static base::Result<void> take_pixels(const XImage& image, const Visual* visual, WindowFrame& frame, int dx, int dy) {
    const std::size_t size = std::size_t{frame.width} * frame.height * 4;
    const bool whole = dx == 0 && dy == 0 && std::uint32_t(image.width) == frame.width &&
                       std::uint32_t(image.height) == frame.height &&
                       std::size_t(image.bytes_per_line) == std::size_t{frame.width} * 4;
    if (whole && native_layout(image, visual)) {
      const auto* data = reinterpret_cast<const std::uint8_t*>(image.data);
      frame.pixels.assign(data, data + size);
      return {};
    }
    frame.pixels.assign(size, 0);
    return convert(image, visual, frame, dx, dy);
  }

  static bool native_layout(const XImage& image, const Visual* visual) {
    return visual->c_class == TrueColor && (image.depth == 24 || image.depth == 32) && image.bits_per_pixel == 32 &&
           image.byte_order == LSBFirst && image.red_mask == 0xFF0000 && image.green_mask == 0xFF00 &&
           image.blue_mask == 0xFF;
  }

  XImage* shm_image_locked(const XWindowAttributes& root_attrs, int x, int y, unsigned width, unsigned height) {
    XImage* image = XShmCreateImage(display_, root_attrs.visual, static_cast<unsigned>(root_attrs.depth), ZPixmap,
                                    nullptr, &segment_, width, height);
    if (image == nullptr) return nullptr;
    const std::size_t need = static_cast<std::size_t>(image->bytes_per_line) * height;
    if (!ensure_segment_locked(need)) {
      XDestroyImage(image);
      return nullptr;
    }
    image->data = segment_.shmaddr;
    if (XShmGetImage(display_, root_, image, x, y, AllPlanes) == 0) {
      image->data = nullptr;
      XDestroyImage(image);
      return nullptr;
    }
    return image;
  }

  bool ensure_segment_locked(std::size_t need) {
    if (segment_size_ >= need) return true;
    release_segment();
    segment_.shmid = shmget(IPC_PRIVATE, need, IPC_CREAT | 0600);
    if (segment_.shmid < 0) return false;
    segment_.shmaddr = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
    segment_.readOnly = False;
    x11_last_error() = 0;
    const bool attached = segment_.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(display_, &segment_) != 0;
    XSync(display_, False);
    shmctl(segment_.shmid, IPC_RMID, nullptr);  // freed once both sides detach
    if (!attached || x11_last_error() != 0) {
      if (segment_.shmaddr != reinterpret_cast<char*>(-1)) shmdt(segment_.shmaddr);
      segment_ = {};
      use_shm_ = false;  // the server cannot share memory with us: XGetImage from now on
      return false;
    }
    segment_size_ = need;
    return true;
  }

  void release_segment() {
    if (segment_size_ == 0) return;
    if (!x11_display_lost()) {
      XShmDetach(display_, &segment_);
      XSync(display_, False);
    }
    shmdt(segment_.shmaddr);
    segment_ = {};
    segment_size_ = 0;
  }

  static base::Result<void> convert(const XImage& image, const Visual* visual, WindowFrame& frame, int dx, int dy) {
    if (visual->c_class != TrueColor || (image.depth != 24 && image.depth != 32) || image.bits_per_pixel != 32) {
      return base::fail(fmt::format("capture_window: unsupported visual (depth {}, {} bits per pixel)", image.depth,
                                    image.bits_per_pixel));
    }
    const bool native = native_layout(image, visual);
    const GrabChannel red(image.red_mask), green(image.green_mask), blue(image.blue_mask);
    const std::size_t frame_stride = std::size_t{frame.width} * 4;
    for (int row = 0; row < image.height; ++row) {
      std::uint8_t* out = frame.pixels.data() + (row + dy) * frame_stride + std::size_t(dx) * 4;
      const char* in = image.data + std::size_t(row) * image.bytes_per_line;
      if (native) {
        std::memcpy(out, in, std::size_t(image.width) * 4);
        continue;
      }
      for (int col = 0; col < image.width; ++col) {
        const unsigned long p = XGetPixel(const_cast<XImage*>(&image), col, row);
        out[col * 4 + 0] = blue.value(p, image.blue_mask);
        out[col * 4 + 1] = green.value(p, image.green_mask);
        out[col * 4 + 2] = red.value(p, image.red_mask);
        out[col * 4 + 3] = 0xFF;
      }
    }
    return {};
  }

  std::mutex mutex_;  // guards display_, the segment and use_shm_
  Display* display_;
  Window root_;
  bool use_shm_ = false;
  XShmSegmentInfo segment_{};
  std::size_t segment_size_ = 0;
};

}  // namespace

base::Result<std::unique_ptr<WindowGrabber>> open_x11_window_grabber(const std::string& display_name, bool use_shm) {
  Display* display = x11_open_display(display_name);
  if (display == nullptr) {
    return base::fail("no X display could be opened" + (display_name.empty() ? std::string() : ": " + display_name));
  }
  return std::unique_ptr<WindowGrabber>(std::make_unique<X11WindowGrabber>(display, use_shm));
}

}  // namespace vantlecor::platform

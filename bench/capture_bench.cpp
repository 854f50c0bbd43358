// The capture's figures, each beside its floor measured in the same run:
//   - frame change detection: the OCR fingerprint of 1920 × 1080 BGRA frames against memcmp
//     of two such frames (aim: no slower);
//   - the grab of a 1920 × 1080 window under Xvfb through XShm against memcpy of the 8 MiB
//     frame (aim: at most 5×), and the XGetImage fallback;
//   - OCR of a drawn 1920 × 1080 text page end to end against Tesseract on the same enlarged
//     image (aim: at most 1.2×), OCR frames per second and CPU seconds per frame;
//   - the same frame again (cache hit) against one recognition (aim: at most 1%);
//   - OCR of the same page with the program's engine (largest side 2600: a full-HD frame is
//     read at its own size), CPU seconds per frame;
//   - the CPU time of one capture_foreground of the GTK test window with a kept frame;
//   - the time of one capture of a 1920 × 1080 GTK window with OCR on: OCR on the capture's
//     clock (as before) against OCR left to the OCR worker (aim: under the 3 s limit).
// Usage: capture_bench [source dir] (the GTK figures need tests/screenshots/data/gtk_window.py
// under it, and a session bus: run it under scripts/with-session-bus).
//   capture_bench --soak <source dir> <captures> [--no-mmap-threshold]: one changed capture of
//   a 1920 × 1080 GTK window after another on the blocking pool, screenshots kept and OCR on
//   its own thread as the program runs them; prints resident memory every 12 captures (one
//   minute of captures every 5 s). --no-mmap-threshold leaves glibc's sliding threshold.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

#include "base/allocator.h"
#include "base/thread_pool.h"
#include "capture/foreground.h"
#include "capture/pipeline.h"
#include "capture_loop/ocr_lane.h"
#include "median_time.h"
#include "screenshots/encode.h"
#include "screenshots/ocr.h"
#include "screenshots/screen_capture.h"
#include "support/subprocess.h"
#include "support/text_page.h"
#include "support/xvfb.h"
// clang-format off
#include <X11/Xlib.h>
// clang-format on

using namespace vantlecor;

namespace {

constexpr std::uint32_t kW = 1920;
constexpr std::uint32_t kH = 1080;

double cb_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

capture::WindowFrame cb_text_page() {
  std::vector<std::string> lines;
  for (int line = 0; line < 36; ++line) {
    lines.push_back("Line " + std::to_string(line) +
                    ": the quarterly report lists harbour traffic, ferry timetables and the "
                    "lighthouse maintenance schedule for the coming months.");
  }
  return vantlecor::test::draw_text_page(lines, int(kW), int(kH), 18, 28);
}

void cb_fingerprint() {
  capture::WindowFrame a{std::vector<std::uint8_t>(std::size_t{kW} * kH * 4, 0x5A), kW, kH, std::nullopt};
  std::vector<std::uint8_t> b = a.pixels;
  volatile std::uint64_t sink = 0;
  const double fp = bench_median_us(31, [&] { sink = sink + screenshots::ocr_fingerprint(a); });
  const double cmp = bench_median_us(31, [&] { sink = sink + std::memcmp(a.pixels.data(), b.data(), b.size()); });
  std::printf("fingerprint 1920x1080: %.0f us (%.0f frames/s); floor memcmp: %.0f us (%.0f frames/s); ratio %.2f\n", fp,
              1e6 / fp, cmp, 1e6 / cmp, fp / cmp);
}

// A 1920 × 1080 window on its own display, grabbed through XShm and through XGetImage.
void cb_grab(const std::string& display) {
  auto port = platform::open_x11_desktop_port(display);
  Display* x = XOpenDisplay(display.c_str());
  if (!port || x == nullptr) {
    std::printf("grab: no display\n");
    return;
  }
  XSetWindowAttributes attrs{};
  attrs.background_pixel = 0x336699;
  attrs.override_redirect = True;
  const Window window = XCreateWindow(x, DefaultRootWindow(x), 0, 0, kW, kH, 0, CopyFromParent, InputOutput,
                                      CopyFromParent, CWBackPixel | CWOverrideRedirect, &attrs);
  XMapWindow(x, window);
  XSync(x, False);
  std::vector<std::uint8_t> src(std::size_t{kW} * kH * 4, 1), dst(src.size());
  const double copy = bench_median_us(31, [&] { std::memcpy(dst.data(), src.data(), src.size()); });
  for (const bool shm : {true, false}) {
    auto grabber = platform::open_x11_window_grabber(display, shm);
    if (!grabber) continue;
    (void)(*grabber)->capture_window(window);  // warm: the shared segment is made once
    const double grab = bench_median_us(21, [&] {
      auto frame = (*grabber)->capture_window(window);
      if (!frame) std::printf("grab failed: %s\n", frame.error().message.c_str());
    });
    std::printf("grab 1920x1080 %s: %.0f us; floor memcpy 8 MiB: %.0f us; ratio %.2f\n", shm ? "XShm" : "XGetImage",
                grab, copy, grab / copy);
  }
  XDestroyWindow(x, window);
  XCloseDisplay(x);
}

// OCR of a drawn page end to end, Tesseract alone on the same enlarged image, and a cache hit.
void cb_ocr() {
  auto service = platform::open_tesseract_ocr();
  const capture::WindowFrame page = cb_text_page();
  const capture::WindowFrame enlarged = screenshots::ocr_enlarge_2x(page);
  std::thread([&] {
    auto engine = service->create_for_user_profile();
    screenshots::ScreenOcr ocr(*service);
    constexpr int kRounds = 3;
    const double direct = bench_median_us(kRounds, [&] {
      auto lines = engine->recognize(enlarged.pixels.data(), enlarged.width, enlarged.height);
      if (!lines) std::printf("tesseract failed\n");
    });
    const double cpu_before = cb_cpu_seconds();
    const double end_to_end = bench_median_us(kRounds, [&] {
      auto texts = ocr.ocr_recognize_bitmap(page, "");
      if (!texts) std::printf("ocr failed: %s\n", texts.error().chain().c_str());
    });
    const double cpu_per_frame = (cb_cpu_seconds() - cpu_before) / kRounds;
    (void)ocr.ocr_with_language_switch(page, "bench");
    const double hit = bench_median_us(31, [&] { (void)ocr.ocr_with_language_switch(page, "bench"); });
    std::printf("OCR 1920x1080 end to end: %.0f ms; floor Tesseract on the enlarged image: %.0f ms; ratio %.2f\n",
                end_to_end / 1000, direct / 1000, end_to_end / direct);
    std::printf("OCR: %.3f frames/s, %.2f CPU s/frame\n", 1e6 / end_to_end, cpu_per_frame);
    std::printf("OCR cache hit: %.0f us; floor one recognition: %.0f ms; ratio %.4f%%\n", hit, end_to_end / 1000,
                100 * hit / end_to_end);
  }).join();
  auto program = platform::open_tesseract_ocr(screenshots::kOcrMaxDimension, screenshots::kOcrTimeLimit);
  std::thread([&] {
    screenshots::ScreenOcr ocr(*program);
    ocr.warm();
    constexpr int kRounds = 3;
    const double cpu_before = cb_cpu_seconds();
    const double wall = bench_median_us(kRounds, [&] {
      auto texts = ocr.ocr_recognize_bitmap(page, "");
      if (!texts) std::printf("ocr failed: %s\n", texts.error().chain().c_str());
    });
    std::printf("OCR 1920x1080 with the program's engine (own size): %.0f ms, %.2f CPU s/frame\n", wall / 1000,
                (cb_cpu_seconds() - cpu_before) / kRounds);
  }).join();
}

// The window with this title among the root's children, or 0.
Window cb_find(const std::string& display, const std::string& title) {
  Display* x = XOpenDisplay(display.c_str());
  Window found = 0;
  Window root_return = 0, parent_return = 0, *children = nullptr;
  unsigned int count = 0;
  XQueryTree(x, DefaultRootWindow(x), &root_return, &parent_return, &children, &count);
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    char* name = nullptr;
    if (XFetchName(x, children[i], &name) != 0 && name != nullptr) {
      if (std::string(name) == title) found = children[i];
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  XCloseDisplay(x);
  return found;
}

// One capture of a full-HD text window with OCR on: OCR inline (as before, engine without a
// size limit) against OCR deferred to the worker, whose recognition is timed apart.
void cb_capture_1080p(const std::string& display, const std::filesystem::path& source) {
  const auto script = source / "tests/screenshots/data/gtk_window.py";
  if (source.empty() || !std::filesystem::exists(script) || std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
    std::printf("capture 1080p: skipped (needs the source dir and a session bus)\n");
    return;
  }
  vantlecor::test::Subprocess window(
      {"/usr/bin/python3", {script.string(), "text", "Bench full HD", "size=1920x1080"}, {{"DISPLAY", display}}, false});
  if (window.read_line(std::chrono::seconds(20)) != "ready") return;
  auto port = platform::open_x11_desktop_port(display);
  auto grabber = platform::open_x11_window_grabber(display);
  if (!port || !grabber) return;
  auto service = platform::open_atspi_service(**port);
  const Window found = cb_find(display, "Bench full HD");
  auto before_engine = platform::open_tesseract_ocr();
  auto after_engine = platform::open_tesseract_ocr(screenshots::kOcrMaxDimension, screenshots::kOcrTimeLimit);
  const config::PrivacyControlsConfig privacy{{}, {}};
  for (const bool deferred : {false, true}) {
    std::thread([&] {
      screenshots::ScreenOcr ocr(deferred ? *after_engine : *before_engine);
      ocr.warm();
      const capture::CaptureDeps deps{*service, **port, base::real_clock(), **grabber, &ocr, {}};
      capture::CaptureOptions options{capture::PasswordScanProfile::Ambient, false, capture::CaptureDepth::Full, true,
                                      true, deferred};
      auto info = capture::get_info_for_hwnd(**port, found);
      if (!info) return;
      double ocr_ms = 0;
      double capture_ms = 0;
      constexpr int kRounds = 1;  // a second round would be answered from the fingerprint cache
      for (int i = 0; i < kRounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        capture::CaptureOutcome outcome = capture::capture_foreground(deps, *info, privacy, options);
        const auto captured_at = std::chrono::steady_clock::now();
        capture_ms += std::chrono::duration<double, std::milli>(captured_at - start).count();
        if (auto* c = std::get_if<capture::ForegroundCapture>(&outcome); c != nullptr && c->pending_ocr) {
          (void)capture::finish_ocr(deps, *c);
          ocr_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - captured_at).count();
        }
      }
      std::printf("capture of a 1920x1080 window with OCR %s: %.0f ms on the capture's clock%s\n",
                  deferred ? "deferred (after)" : "inline (before)", capture_ms / kRounds,
                  deferred ? (", then " + std::to_string(int(ocr_ms / kRounds)) + " ms on the OCR worker").c_str()
                           : "");
    }).join();
  }
}

// CPU time of one capture of the GTK test window with a kept frame.
void cb_capture(const std::string& display, const std::filesystem::path& source) {
  const auto script = source / "tests/screenshots/data/gtk_window.py";
  if (source.empty() || !std::filesystem::exists(script) || std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
    std::printf("capture: skipped (needs the source dir and a session bus)\n");
    return;
  }
  (void)std::system(
      "dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
      "org.a11y.Bus.GetAddress >/dev/null 2>&1");
  vantlecor::test::Subprocess window(
      {"/usr/bin/python3", {script.string(), "text", "Bench window"}, {{"DISPLAY", display}}, false});
  if (window.read_line(std::chrono::seconds(20)) != "ready") return;
  auto port = platform::open_x11_desktop_port(display);
  auto grabber = platform::open_x11_window_grabber(display);
  if (!port || !grabber) return;
  auto service = platform::open_atspi_service(**port);
  const Window found = cb_find(display, "Bench window");
  std::thread([&] {
    const capture::CaptureDeps deps{*service, **port, base::real_clock(), **grabber, nullptr, {}};
    const config::PrivacyControlsConfig privacy{{}, {}};
    const capture::CaptureOptions options{capture::PasswordScanProfile::Ambient, false, capture::CaptureDepth::Full,
                                          false, true};
    auto info = capture::get_info_for_hwnd(**port, found);
    if (!info) return;
    (void)capture::capture_foreground(deps, *info, privacy, options);  // warm
    constexpr int kRounds = 10;
    const double cpu_before = cb_cpu_seconds();
    const double wall =
        bench_median_us(kRounds, [&] { (void)capture::capture_foreground(deps, *info, privacy, options); });
    std::printf("capture_foreground of the GTK window with a kept frame: %.2f ms CPU (this thread), %.2f ms wall\n",
                1000 * (cb_cpu_seconds() - cpu_before) / kRounds, wall / 1000);
  }).join();
}

// Resident memory of this process in MiB.
double cb_resident_mib() {
  FILE* statm = std::fopen("/proc/self/statm", "r");
  long pages = 0, resident = 0;
  if (statm != nullptr) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// One changed capture after another of a full-HD window whose counter ticks every second:
// captures on the blocking pool with the frame kept, OCR on its own worker, the frame and
// thumbnail JPEG-encoded on the pool as the screenshot store does. Resident memory is printed
// every 12 captures (a minute of captures every 5 s).
int cb_soak(const std::filesystem::path& source, int captures) {
  vantlecor::test::XvfbServer server("1920x1080x24");
  const auto script = source / "tests/screenshots/data/gtk_window.py";
  if (server.display().empty() || !std::filesystem::exists(script) ||
      std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
    std::printf("soak: needs Xvfb, the source dir and a session bus\n");
    return 1;
  }
  const std::string display = server.display();
  vantlecor::test::Subprocess window(
      {"/usr/bin/python3", {script.string(), "ticking", "Soak window", "size=1920x1080", "activate"},
       {{"DISPLAY", display}}, false});
  if (window.read_line(std::chrono::seconds(20)) != "ready") return 1;
  auto port = platform::open_x11_desktop_port(display);
  auto grabber = platform::open_x11_window_grabber(display);
  if (!port || !grabber) return 1;
  auto service = platform::open_atspi_service(**port);
  auto ocr_service = platform::open_tesseract_ocr(screenshots::kOcrMaxDimension, screenshots::kOcrTimeLimit);
  screenshots::ScreenOcr ocr(*ocr_service);
  const capture::CaptureDeps deps{*service, **port, base::real_clock(), **grabber, &ocr, {}};
  std::atomic<int> ocr_done{0};
  capture_loop::OcrLane lane(
      [&](screenshots::PendingScreenOcr pending) { return screenshots::finish_screen_ocr(std::move(pending), deps); },
      [&] { ocr.warm(); }, [&] { ocr_done.fetch_add(1); });
  for (int n = 1; n <= captures; ++n) {
    std::promise<void> done;
    (void)base::blocking_pool().post([&] {
      screenshots::ScreenCaptureSource source_switches;
      source_switches.ocr_allowed = true;
      source_switches.screenshots_enabled = true;
      source_switches.defer_ocr = true;
      (void)screenshots::capture_screen_content(source_switches, deps);
      std::shared_ptr<const capture::WindowFrame> frame = source_switches.last_frame;
      if (source_switches.pending_ocr) lane.submit({std::move(*source_switches.pending_ocr), frame});
      if (frame) {
        // As the screenshot store does, on another pool thread.
        (void)base::blocking_pool().post([frame] {
          (void)screenshots::jpeg_encode_bgra(frame->pixels, frame->width, frame->height, 70);
          (void)screenshots::encode_thumbnail(frame->pixels, frame->width, frame->height);
        });
      }
      done.set_value();
    });
    done.get_future().wait();
    (void)lane.take_done();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the counter moves on
    if (n % 12 == 0) {
      std::printf("soak: %d captures, %d OCR results, resident %.1f MiB\n", n, ocr_done.load(), cb_resident_mib());
      std::fflush(stdout);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--soak") {
    const bool tuned = !(argc > 4 && std::string(argv[4]) == "--no-mmap-threshold");
    if (tuned) base::release_large_buffers_to_system();
    return cb_soak(argc > 2 ? argv[2] : ".", argc > 3 ? std::atoi(argv[3]) : 360);
  }
  cb_fingerprint();
  if (vantlecor::test::xvfb_installed()) {
    vantlecor::test::XvfbServer server("1920x1080x24");
    if (!server.display().empty()) {
      cb_grab(server.display());
      cb_capture(server.display(), argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::path());
      cb_capture_1080p(server.display(), argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::path());
    }
  }
  cb_ocr();
  return 0;
}

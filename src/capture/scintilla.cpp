#include "capture/scintilla.h"

#include <algorithm>
#include <map>
#include <utility>

#include "base/log.h"
#include "base/text.h"

namespace vantlecor::capture {
namespace {

constexpr std::string_view kSciTraceTarget = "capture::trace";

struct SciWarmEntry {
  base::SteadyTime at;
  std::string text;
};
// This thread's last text per top-level window; released when the thread ends.
thread_local std::map<platform::WindowId, SciWarmEntry> sci_warm_cache;

void sci_drop_stale(base::SteadyTime now) {
  std::erase_if(sci_warm_cache, [&](const auto& entry) {
    const auto age = std::max(now - entry.second.at, base::SteadyTime::duration::zero());
    return std::chrono::duration_cast<std::chrono::seconds>(age) >= kEditorWarmFor;
  });
}

log::Field sci_hwnd(platform::WindowId control) { return log::display("hwnd", control); }

// The document of one control copied from its process; none (after a log line) on failure.
std::optional<std::string> sci_read_control(platform::DesktopPort& desktop, platform::WindowId control) {
  auto length = desktop.editor_length(control, kEditorLengthTimeout);
  if (!length) {
    log::info(kSciTraceTarget, "scintilla: SCI_GETLENGTH timed out/hung", {sci_hwnd(control)});
    return std::nullopt;
  }
  if (*length < 1 || *length > kEditorMaxLength) {
    log::info(kSciTraceTarget, "scintilla: length 0 or over cap; skipping",
              {sci_hwnd(control), log::display("len", *length)});
    return std::nullopt;
  }
  const auto pid = desktop.window_process_id(control);
  if (!pid || *pid == 0) {
    log::info(kSciTraceTarget, "scintilla: GetWindowThreadProcessId returned 0", {sci_hwnd(control)});
    return std::nullopt;
  }
  auto process = desktop.open_process_memory(*pid);
  if (!process) {
    log::info(kSciTraceTarget, "scintilla: OpenProcess denied (target elevated?); skipping",
              {sci_hwnd(control), log::display("pid", *pid)});
    return std::nullopt;
  }
  const auto buffer_size = static_cast<std::size_t>(*length) + 1;
  auto buffer = (*process)->allocate(buffer_size);
  if (!buffer) {
    log::info(kSciTraceTarget, "scintilla: VirtualAllocEx returned null",
              {sci_hwnd(control), log::display("buf_size", buffer_size)});
    return std::nullopt;
  }
  std::optional<std::string> text;
  auto written = desktop.editor_copy_text(control, buffer_size, *buffer, kEditorTextTimeout);
  if (!written || *written <= 0) {
    log::info(kSciTraceTarget, "scintilla: SCI_GETTEXT send failed/timed out/empty",
              {sci_hwnd(control), log::display("send_ok", written.has_value()),
               log::display("written", written.value_or(0))});
  } else {
    const auto n = static_cast<std::size_t>(std::min(*length, *written));
    auto bytes = (*process)->read(*buffer, n);
    if (!bytes || bytes->empty()) {
      log::info(kSciTraceTarget, "scintilla: ReadProcessMemory failed/empty",
                {sci_hwnd(control), log::display("read_ok", bytes.has_value()),
                 log::display("read_bytes", bytes ? bytes->size() : 0)});
    } else {
      text = base::utf8_lossy(std::string_view(*bytes).substr(0, n));
    }
  }
  (*process)->release(*buffer);
  return text;
}

}  // namespace

std::vector<platform::WindowId> collect_scintilla_children(platform::DesktopPort& desktop, platform::WindowId window) {
  std::vector<platform::WindowId> controls;
  for (const auto& child : desktop.child_windows(window)) {
    if (child.visible && child.class_name == kEditorClass) controls.push_back(child.id);
  }
  return controls;
}

std::optional<std::string> read_scintilla_text(platform::DesktopPort& desktop, base::Clock& clock,
                                               platform::WindowId window, bool on_demand) {
  const base::SteadyTime now = clock.steady_now();
  sci_drop_stale(now);
  if (const auto cached = sci_warm_cache.find(window); cached != sci_warm_cache.end()) {
    if (!on_demand) return cached->second.text;
    log::debug(kSciTraceTarget, "scintilla: on-demand read bypassing warm cache", {sci_hwnd(window)});
  }
  const auto controls = collect_scintilla_children(desktop, window);
  log::debug(kSciTraceTarget, "scintilla: enumerated Scintilla child windows",
             {log::display("scintilla_children", controls.size())});
  std::string joined;
  bool any = false;
  for (const platform::WindowId control : controls) {
    auto text = sci_read_control(desktop, control);
    if (!text || base::trim_unicode(*text).empty()) continue;
    if (any) joined += "\n\n";
    joined += *text;
    any = true;
  }
  if (!any) return std::nullopt;
  sci_warm_cache[window] = SciWarmEntry{now, joined};
  return joined;
}

}  // namespace vantlecor::capture

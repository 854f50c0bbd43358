// The full accessibility read of a window, with the strategy that produced its text: a
// Chromium page through its focused region, its bulk names or its accessible objects; a
// windowless web-view host through its Document; every other window through the general
// read. Stateless; runs on a blocking worker thread with that thread's automation instance.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "capture/types.h"
#include "capture/uia/tree_read.h"

namespace vantlecor::capture::uia {

inline constexpr std::size_t kBulkNamesMinChars = 40;
inline constexpr std::chrono::milliseconds kPageSkimGuard{1500};
inline constexpr std::size_t kPageSkimMinChars = 200;
inline constexpr std::size_t kPageSkimMaxChars = 2500;

// `on_demand` is set for a drafting capture, which anchors a page read on the focused field.
base::Result<UiaReadResult> uia_capture(const ReaderDeps& deps, platform::AccessibilityTree& automation,
                                        platform::WindowId window, std::string_view app_name, bool on_demand);

// The text of the page a windowless web-view host shows, without its conversation list.
base::Result<std::string> read_windowless_webview2_document(platform::AccessibilityTree& automation,
                                                            platform::WindowId window);

// The skim of the whole page added to a focused region; none when the read is already past
// its 1.5 s guard, the bulk read fails or gives fewer than 200 characters.
std::optional<std::string> page_skim(const ReaderDeps& deps, platform::AccessibilityTree& automation,
                                     platform::WindowId render_widget, base::SteadyTime capture_start);

}  // namespace vantlecor::capture::uia

// The tray items that show a keyboard shortcut, with the shortcuts the user configured, and the
// two classifiers of shortcut texts: a chord of two modifier keys, or one side modifier alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "base/state_store.h"
#include "config/config.h"

namespace vantlecor::lib::tray {

enum class ModifierClass { Ctrl, Alt, Shift, Win };

// The classes of a two-modifier chord ("Ctrl+Alt", spaces around "+" allowed), in the order
// written; none for anything else (one key, three keys, two keys of one class, other names).
std::optional<std::pair<ModifierClass, ModifierClass>> format_shortcut_label(std::string_view shortcut);

// The virtual-key code of one side modifier named exactly ("LeftShift" … "RightAlt"); none
// otherwise.
std::optional<std::uint8_t> normalize_modifier_name(std::string_view shortcut);

// The voice item's text for the dictation shortcut.
std::string voice_item_label(std::string_view shortcut);

// Puts the configured shortcuts into the recording, Sidekick and voice items; nothing without a tray.
void tray_menu_labels(const base::StateStore& state, const config::ShortcutsConfig& shortcuts);

}  // namespace vantlecor::lib::tray

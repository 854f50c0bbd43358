#include "lib/tray/labels.h"

#include <array>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/text.h"
#include "lib/tray/tray.h"

namespace vantlecor::lib::tray {

namespace {

struct LabelsModifierName {
  std::string_view name;
  ModifierClass cls;
};
constexpr std::array<LabelsModifierName, 16> kLabelsModifierNames{{
    {"Ctrl", ModifierClass::Ctrl},
    {"Control", ModifierClass::Ctrl},
    {"LeftCtrl", ModifierClass::Ctrl},
    {"RightCtrl", ModifierClass::Ctrl},
    {"Alt", ModifierClass::Alt},
    {"Option", ModifierClass::Alt},
    {"LeftAlt", ModifierClass::Alt},
    {"RightAlt", ModifierClass::Alt},
    {"Shift", ModifierClass::Shift},
    {"LeftShift", ModifierClass::Shift},
    {"RightShift", ModifierClass::Shift},
    {"Win", ModifierClass::Win},
    {"Meta", ModifierClass::Win},
    {"Super", ModifierClass::Win},
    {"LeftWin", ModifierClass::Win},
    {"RightWin", ModifierClass::Win},
}};

std::optional<ModifierClass> labels_modifier_class(std::string_view name) {
  for (const auto& m : kLabelsModifierNames) {
    if (m.name == name) return m.cls;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::pair<ModifierClass, ModifierClass>> format_shortcut_label(std::string_view shortcut) {
  std::vector<ModifierClass> classes;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = shortcut.find('+', start);
    auto cls = labels_modifier_class(base::trim_unicode(shortcut.substr(start, plus - start)));
    if (!cls) return std::nullopt;
    classes.push_back(*cls);
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (classes.size() != 2 || classes[0] == classes[1]) return std::nullopt;
  return std::pair(classes[0], classes[1]);
}

std::optional<std::uint8_t> normalize_modifier_name(std::string_view shortcut) {
  constexpr std::array<std::pair<std::string_view, std::uint8_t>, 6> kKeys{{
      {"LeftShift", 0xA0},
      {"RightShift", 0xA1},
      {"LeftCtrl", 0xA2},
      {"RightCtrl", 0xA3},
      {"LeftAlt", 0xA4},
      {"RightAlt", 0xA5},
  }};
  for (const auto& [name, code] : kKeys) {
    if (name == shortcut) return code;
  }
  return std::nullopt;
}

std::string voice_item_label(std::string_view shortcut) {
  if (format_shortcut_label(shortcut)) return fmt::format("Voice dictation — hold {}", shortcut);
  if (normalize_modifier_name(shortcut)) return fmt::format("Voice dictation — double-tap {}", shortcut);
  return fmt::format("Voice dictation\t{}", shortcut);
}

void tray_menu_labels(const base::StateStore& state, const config::ShortcutsConfig& shortcuts) {
  auto tray = state.get<TrayState>();
  if (!tray) return;
  tray->set_item_text(kStartRecordingItem, fmt::format("Start Recording ({})", shortcuts.recording_toggle));
  tray->set_item_text(kStopRecordingItem, fmt::format("Stop Recording ({})", shortcuts.recording_toggle));
  tray->set_item_text(kSidekickItem, fmt::format("Sidekick\t{}", shortcuts.sidekick_invoke));
  tray->set_item_text(kVoiceItem, voice_item_label(shortcuts.dictate_verbatim));
}

}  // namespace vantlecor::lib::tray

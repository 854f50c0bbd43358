#include "capture/ia2/focus_anchored.h"

#include "base/log.h"
#include "base/text.h"
#include "capture/ia2/ia2_reader.h"
#include "capture/types.h"
#include "capture/uia/element_walk.h"

namespace vantlecor::capture::ia2 {
namespace {

constexpr std::string_view kFaIa2Target = "capture::ia2";

// The object the focus answers lead to from the client object; none when it answers with
// neither a child nor an object.
std::optional<platform::AccessibleRef> fa_focused_object(const platform::AccessibleRef& client) {
  auto answer = client->focus();
  if (!answer || answer->kind == platform::AccessibleFocus::Kind::Other ||
      (answer->kind == platform::AccessibleFocus::Kind::Object && !answer->object)) {
    return std::nullopt;
  }
  platform::AccessibleRef focused = client;
  for (int calls = 1; answer && answer->kind == platform::AccessibleFocus::Kind::Object && answer->object; ++calls) {
    focused = answer->object;
    if (calls == kFocusSteps) break;
    answer = focused->focus();
  }
  return focused;
}

Ia2FocusTarget fa_target(platform::AccessibleObject& focused) {
  Ia2FocusTarget target;
  if (auto identity = focused.identity()) target.identity = *identity;
  target.unique_id = ia2_unique_id(focused);
  return target;
}

std::string fa_appended_field(const std::optional<std::string>& field_text) {
  std::string_view field = field_text ? base::trim_unicode(*field_text) : std::string_view();
  if (field.empty()) field = uia::kEmptyFieldPlaceholder;
  std::string inner(kPositionNote);
  inner += ' ';
  inner += field;
  return "\n" + enclose_in_cursor_field(inner) + "\n";
}

}  // namespace

base::Result<std::optional<std::string>> focus_anchored_region(platform::AccessibilityTree& automation,
                                                               platform::WindowId render_widget, base::Clock& clock) {
  const base::SteadyTime start = clock.steady_now();
  auto client = automation.accessible_object_from_window(render_widget);
  if (!client) return base::fail(accessible_object_error(client.error()));
  if (!*client) return base::fail("AccessibleObjectFromWindow returned null");
  const auto focused = fa_focused_object(*client);
  if (!focused) {
    log::debug(kFaIa2Target, "focus-anchored: no focused element \u2014 caller falls back to whole-page");
    return std::optional<std::string>();
  }
  const Ia2FocusTarget target = fa_target(**focused);
  const std::optional<std::string> field_text = ia2_field_text(**focused);
  platform::AccessibleRef node = *focused;
  for (int level = 0; level < kRegionLevels; ++level) {
    Ia2WalkState state;
    state.start = start;
    state.focus = target;
    ia2_walk(*node, state, 0, clock);
    if (base::char_count(state.text) >= kRegionMinChars) {
      if (state.text.find(kCursorFieldStart) == std::string::npos) state.text += fa_appended_field(field_text);
      log::debug(kFaIa2Target, "focus-anchored: substantial container found", {log::display("climb", level)});
      return std::optional(std::move(state.text));
    }
    if (clock.steady_now() - start >= kIa2TimeLimit) return std::optional<std::string>();
    auto parent = node->parent();
    if (!parent || !*parent) return std::optional<std::string>();
    node = std::move(*parent);
  }
  return std::optional<std::string>();
}

}  // namespace vantlecor::capture::ia2

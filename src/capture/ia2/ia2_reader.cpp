#include "capture/ia2/ia2_reader.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "capture/types.h"
#include "capture/uia/element_walk.h"
#include "capture/uia/text_limits.h"

namespace vantlecor::capture::ia2 {
namespace {

constexpr std::string_view kIa2ObjectReplacement = "\uFFFC";

// `text` with every U+FFFC replaced by `with`.
std::string ia2_replace_object_chars(std::string_view text, std::string_view with) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0;;) {
    const std::size_t hit = text.find(kIa2ObjectReplacement, at);
    out += text.substr(at, hit == std::string_view::npos ? std::string_view::npos : hit - at);
    if (hit == std::string_view::npos) return out;
    out += with;
    at = hit + kIa2ObjectReplacement.size();
  }
}

bool ia2_over_time(const Ia2WalkState& state, base::Clock& clock) {
  return clock.steady_now() - state.start >= kIa2TimeLimit;
}

bool ia2_stop(const Ia2WalkState& state, base::Clock& clock) {
  return state.text.size() >= kIa2MaxBytes || state.nodes >= kIa2MaxNodes || ia2_over_time(state, clock);
}

// A field text as the block shows it: object characters as spaces, trimmed, neutralised.
std::optional<std::string> ia2_clean_field(std::optional<std::string> raw) {
  if (!raw) return std::nullopt;
  const std::string spaced = ia2_replace_object_chars(*raw, " ");
  const std::string_view trimmed = base::trim_unicode(spaced);
  if (trimmed.empty()) return std::nullopt;
  return neutralize_cursor_markers(trimmed);
}

// The joined texts of `parent`'s children 1 to `count` (name first, then text).
std::optional<std::string> ia2_children_text(platform::AccessibleObject& parent, std::int32_t count) {
  std::string joined;
  for (std::int32_t n = 1; n <= count; ++n) {
    auto child = parent.child(n);
    if (!child || !*child || !**child) continue;
    auto own = acc_name(***child);
    if (!own) own = ia2_text(***child);
    if (auto text = ia2_clean_field(std::move(own))) {
      if (!joined.empty()) joined += ' ';
      joined += *text;
    }
  }
  if (joined.empty()) return std::nullopt;
  return joined;
}

bool ia2_is_focused(platform::AccessibleObject& object, Ia2FocusTarget& focus) {
  if (focus.cursor_written) return false;
  if (focus.identity && same_com_object(object, *focus.identity)) return true;
  if (!focus.unique_id || focus.id_checks >= kIa2MaxIdChecks) return false;
  ++focus.id_checks;
  return ia2_unique_id(object) == focus.unique_id;
}

void ia2_write_cursor_block(platform::AccessibleObject& object, Ia2WalkState& state) {
  state.focus.cursor_written = true;
  const auto field = ia2_field_text(object);
  if (!state.text.empty() && !state.text.ends_with('\n')) state.text += '\n';
  state.text += enclose_in_cursor_field(field ? std::string_view(*field) : uia::kEmptyFieldPlaceholder);
  state.text += '\n';
}

// True when an entry of `recent` longer than `text` contains it.
bool ia2_in_recent(const std::deque<std::string>& recent, std::string_view text) {
  return std::ranges::any_of(
      recent, [&](const std::string& r) { return r.size() > text.size() && r.find(text) != std::string::npos; });
}

void ia2_write_text(std::string_view own, Ia2WalkState& state) {
  const std::string stripped = ia2_replace_object_chars(own, "");
  const std::string_view text = base::trim_unicode(stripped);
  if (text.empty()) return;
  if (base::char_count(text) >= 2 && !state.seen.emplace(text).second) return;
  if (text.size() < kIa2ContainmentMaxBytes && ia2_in_recent(state.recent, text)) return;
  state.recent.emplace_back(text);
  if (state.recent.size() > kIa2RecentTexts) state.recent.pop_front();
  if (!state.text.empty()) state.text += '\n';
  uia::append_within(state.text, text, kIa2MaxBytes);
}

}  // namespace

void ia2_walk(platform::AccessibleObject& object, Ia2WalkState& state, std::uint32_t depth, base::Clock& clock) {
  if (depth > kIa2MaxDepth || ia2_stop(state, clock)) return;
  ++state.nodes;
  auto own = ia2_text(object);
  if (!own) own = acc_name(object);
  if (ia2_is_focused(object, state.focus)) {
    ia2_write_cursor_block(object, state);
  } else if (own) {
    ia2_write_text(neutralize_cursor_markers(*own), state);
  }
  auto count = object.child_count();
  if (!count) return;
  for (std::int32_t n = 1; n <= *count; ++n) {
    if (ia2_stop(state, clock)) return;
    auto child = object.child(n);
    if (!child || !*child || !**child) continue;
    ia2_walk(***child, state, depth + 1, clock);
  }
}

std::optional<std::int32_t> ia2_unique_id(platform::AccessibleObject& object) {
  auto id = object.unique_id();
  return id ? std::optional(*id) : std::nullopt;
}

std::optional<std::string> ia2_field_text(platform::AccessibleObject& object) {
  auto own = ia2_text(object);
  if (!own) own = acc_name(object);
  if (auto text = ia2_clean_field(std::move(own))) return text;
  auto count = object.child_count();
  if (!count || *count < 1) return std::nullopt;
  if (auto text = ia2_children_text(object, std::min(*count, kIa2FieldChildren))) return text;
  auto parent = object.parent();
  if (!parent || !*parent) return std::nullopt;
  auto siblings = (*parent)->child_count();
  if (!siblings || *siblings < 1 || *siblings > kIa2FieldChildren) return std::nullopt;
  return ia2_children_text(**parent, *siblings);
}

std::optional<std::string> ia2_text(platform::AccessibleObject& object) {
  auto text = object.text();
  if (!text || text->empty()) return std::nullopt;
  return std::move(*text);
}

std::optional<std::string> acc_name(platform::AccessibleObject& object) {
  auto name = object.name();
  if (!name || name->empty()) return std::nullopt;
  return std::move(*name);
}

bool same_com_object(platform::AccessibleObject& object, std::uintptr_t identity) {
  auto own = object.identity();
  return own && *own == identity;
}

std::string accessible_object_error(const base::Error& error) { return "AccessibleObjectFromWindow: " + error.message; }

}  // namespace vantlecor::capture::ia2

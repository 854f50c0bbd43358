// Reading a web page through its accessible objects: a depth-first walk that writes the
// objects' texts as lines without repeated or contained labels and places the cursor-field
// block where the focused object is, and the small reads it is made of. No state of its
// own: the walk updates the state its caller hands it, on the caller's thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_set>

#include "base/clock.h"
#include "base/result.h"
#include "platform/accessibility_tree.h"

namespace vantlecor::capture::ia2 {

inline constexpr std::uint32_t kIa2MaxDepth = 60;
inline constexpr std::uint32_t kIa2MaxNodes = 50000;
inline constexpr std::size_t kIa2MaxBytes = 512000;
inline constexpr std::chrono::seconds kIa2TimeLimit{5};
inline constexpr std::uint32_t kIa2MaxIdChecks = 1500;
inline constexpr std::size_t kIa2RecentTexts = 20;
inline constexpr std::size_t kIa2ContainmentMaxBytes = 200;
inline constexpr std::int32_t kIa2FieldChildren = 8;

// What marks the focused object during a walk.
struct Ia2FocusTarget {
  std::optional<std::int32_t> unique_id;
  std::optional<std::uintptr_t> identity;
  std::uint32_t id_checks = 0;
  bool cursor_written = false;
};

// One walk's state, made by its caller for one read or one region level.
struct Ia2WalkState {
  std::string text;
  std::unordered_set<std::string> seen;  // trimmed texts of two or more characters
  std::deque<std::string> recent;        // the last 20 texts written, oldest first
  std::uint32_t nodes = 0;
  base::SteadyTime start;
  Ia2FocusTarget focus;
};

// Visits `object` at `depth` and its subtree, appending to `state.text`.
void ia2_walk(platform::AccessibleObject& object, Ia2WalkState& state, std::uint32_t depth, base::Clock& clock);

std::optional<std::int32_t> ia2_unique_id(platform::AccessibleObject& object);
// The focused field's text: its own, else its first children's, else its siblings'.
std::optional<std::string> ia2_field_text(platform::AccessibleObject& object);
std::optional<std::string> ia2_text(platform::AccessibleObject& object);
std::optional<std::string> acc_name(platform::AccessibleObject& object);
// True when `object` is the object `identity` names; false when it cannot tell.
bool same_com_object(platform::AccessibleObject& object, std::uintptr_t identity);
// "AccessibleObjectFromWindow: " and the error's text.
std::string accessible_object_error(const base::Error& error);

}  // namespace vantlecor::capture::ia2

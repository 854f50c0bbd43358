#include "capture/uia/focused_field.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <set>
#include <utility>
#include <vector>

#include "base/text.h"

namespace vantlecor::capture::uia {
namespace {

constexpr std::array<platform::ControlType, 7> kFfChromeTypes = {
    platform::ControlType::Menu,     platform::ControlType::MenuBar, platform::ControlType::MenuItem,
    platform::ControlType::Tab,      platform::ControlType::ToolBar, platform::ControlType::ToolTip,
    platform::ControlType::TitleBar,
};
constexpr std::size_t kFfAncestors = 16;
constexpr std::chrono::milliseconds kFfBudget{250};
constexpr int kFfPasses = 6;
constexpr std::size_t kFfElementsPerPass = 60;
constexpr std::size_t kFfChildrenPerElement = 40;
constexpr std::size_t kFfMaxNameChars = 80;
constexpr std::size_t kFfMaxConversationChars = 60;
constexpr std::size_t kFfPathSteps = 16;
constexpr std::size_t kFfPathNames = 4;

template <class T>
std::optional<T> ff_current(platform::Element& element, platform::Property property) {
  auto value = element.current(property);
  if (!value) return std::nullopt;
  const auto* v = std::get_if<T>(&*value);
  return v == nullptr ? std::nullopt : std::optional<T>(*v);
}

platform::WindowId ff_native_window(platform::Element& element) {
  return ff_current<platform::WindowId>(element, platform::Property::NativeWindow).value_or(platform::kNoWindow);
}

// The element's own window, else its nearest ancestor's (16 at most), else the window under
// its rectangle's centre.
std::optional<platform::WindowId> ff_window_of(platform::TreeWalker& walker, const platform::ElementRef& element,
                                               platform::DesktopPort& desktop) {
  if (const auto own = ff_native_window(*element); own != platform::kNoWindow) return own;
  platform::ElementRef current = element;
  for (std::size_t i = 0; i < kFfAncestors; ++i) {
    auto parent = walker.parent(current, nullptr);
    if (!parent || !*parent) break;
    current = std::move(**parent);
    if (const auto handle = ff_native_window(*current); handle != platform::kNoWindow) return handle;
  }
  const auto rect = ff_current<platform::ScreenRect>(*element, platform::Property::BoundingRectangle);
  if (!rect || rect->right <= rect->left || rect->bottom <= rect->top) return std::nullopt;
  return desktop.window_at_point({(rect->left + rect->right) / 2, (rect->top + rect->bottom) / 2});
}

// Trimmed current name when usable (non-empty, at most 80 characters).
std::optional<std::string> ff_usable_name(platform::Element& element) {
  const auto name = ff_current<std::string>(element, platform::Property::Name);
  if (!name) return std::nullopt;
  const std::string_view trimmed = base::trim_unicode(*name);
  if (trimmed.empty() || base::char_count(trimmed) > kFfMaxNameChars) return std::nullopt;
  return std::string(trimmed);
}

// Names usable once each (ASCII case folded), in the order they were added.
class FfNames {
 public:
  bool add(std::string name) {
    if (!folded_.insert(base::ascii_lower(name)).second) return false;
    names_.push_back(std::move(name));
    return true;
  }
  const std::vector<std::string>& names() const { return names_; }

 private:
  std::set<std::string> folded_;
  std::vector<std::string> names_;
};

// The party a name holds after "conversation with ", in any letter case.
std::optional<std::string> ff_conversation_in(std::string_view name) {
  const base::LoweredText lowered(name);
  const std::size_t at = lowered.text().find(kConversationPrefix);
  if (at == std::string::npos) return std::nullopt;
  const std::string_view rest = base::trim_unicode(name.substr(lowered.source_offset(at + kConversationPrefix.size())));
  if (rest.empty() || base::char_count(rest) > kFfMaxConversationChars) return std::nullopt;
  return std::string(kConversationPrefix) + std::string(rest);
}

// Names breadth first from `from`, two levels down, within the pass's limits.
FfNames ff_pass_names(platform::TreeWalker& walker, const platform::ElementRef& from, base::SteadyTime deadline,
                      base::Clock& clock) {
  FfNames names;
  std::deque<std::pair<platform::ElementRef, int>> queue{{from, 0}};
  std::size_t taken = 0;
  while (!queue.empty() && taken < kFfElementsPerPass && clock.steady_now() <= deadline) {
    auto [element, depth] = std::move(queue.front());
    queue.pop_front();
    ++taken;
    if (auto name = ff_usable_name(*element)) names.add(std::move(*name));
    if (depth > 1) continue;
    platform::ElementRef last;
    for (std::size_t n = 0; n < kFfChildrenPerElement && clock.steady_now() <= deadline; ++n) {
      auto child = n == 0 ? walker.first_child(element, nullptr) : walker.next_sibling(last, nullptr);
      if (!child || !*child) break;
      last = std::move(**child);
      queue.emplace_back(last, depth + 1);
    }
  }
  return names;
}

std::optional<std::string> ff_conversation(platform::TreeWalker& walker, platform::ElementRef element,
                                           base::SteadyTime deadline, base::Clock& clock) {
  for (int pass = 0; pass < kFfPasses; ++pass) {
    if (clock.steady_now() > deadline) return std::nullopt;
    const FfNames names = ff_pass_names(walker, element, deadline, clock);
    for (const auto& name : names.names()) {
      if (auto conversation = ff_conversation_in(name)) return conversation;
    }
    auto parent = walker.parent(element, nullptr);
    if (!parent || !*parent) return std::nullopt;
    element = std::move(**parent);
  }
  return std::nullopt;
}

std::optional<std::string> ff_focus_path(platform::TreeWalker& walker, platform::ElementRef element,
                                         base::SteadyTime deadline, base::Clock& clock) {
  FfNames names;
  for (std::size_t step = 0; step < kFfPathSteps; ++step) {
    if (names.names().size() >= kFfPathNames || clock.steady_now() > deadline) break;
    if (auto name = ff_usable_name(*element)) names.add(std::move(*name));
    auto parent = walker.parent(element, nullptr);
    if (!parent || !*parent) break;
    element = std::move(**parent);
  }
  if (names.names().empty()) return std::nullopt;
  std::string path;
  for (const auto& name : names.names()) {
    if (!path.empty()) path += kFocusPathSeparator;
    path += name;
  }
  return path;
}

}  // namespace

bool is_focus_helpful(platform::TreeWalker& walker, const platform::ElementRef& element, platform::WindowId window,
                      platform::DesktopPort& desktop) {
  if (const auto type = ff_current<std::int32_t>(*element, platform::Property::ControlType)) {
    if (std::ranges::any_of(kFfChromeTypes,
                            [&](platform::ControlType c) { return static_cast<std::int32_t>(c) == *type; })) {
      return false;
    }
  }
  const auto handle = ff_window_of(walker, element, desktop);
  if (!handle) return false;
  return *handle == window || desktop.root_ancestor(*handle) == window;
}

std::optional<std::string> describe_focused_field(platform::AccessibilityTree& automation,
                                                  platform::DesktopPort& desktop, platform::WindowId window,
                                                  base::Clock& clock) {
  const base::SteadyTime deadline = clock.steady_now() + kFfBudget;
  auto focused = automation.focused_element();
  if (!focused) return std::nullopt;
  auto walker = automation.control_view_walker();
  if (!walker) return std::nullopt;
  if (!is_focus_helpful(**walker, *focused, window, desktop)) return std::nullopt;
  if (auto conversation = ff_conversation(**walker, *focused, deadline, clock)) return conversation;
  return ff_focus_path(**walker, *focused, deadline, clock);
}

}  // namespace vantlecor::capture::uia

#include "capture/uia/element_walk.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "capture/uia/masked_fields.h"
#include "capture/uia/text_pattern.h"
#include "capture/uia/walk_context.h"

namespace vantlecor::capture::uia {
namespace {

constexpr std::array<platform::ControlType, 9> kWalkTextBearing = {
    platform::ControlType::Edit,     platform::ControlType::Hyperlink,   platform::ControlType::ListItem,
    platform::ControlType::TabItem,  platform::ControlType::Text,        platform::ControlType::DataItem,
    platform::ControlType::Document, platform::ControlType::SplitButton, platform::ControlType::Header,
};

bool walk_is_text_bearing(const platform::Element& element) {
  auto type = element.cached(platform::Property::ControlType);
  if (!type) return false;
  const auto* t = std::get_if<std::int32_t>(&*type);
  return t != nullptr && std::ranges::any_of(kWalkTextBearing, [&](platform::ControlType c) {
           return static_cast<std::int32_t>(c) == *t;
         });
}

std::optional<platform::ScreenRect> walk_cached_rect(const platform::Element& element) {
  auto rect = element.cached(platform::Property::BoundingRectangle);
  if (!rect) return std::nullopt;
  const auto* r = std::get_if<platform::ScreenRect>(&*rect);
  return r == nullptr ? std::nullopt : std::optional(*r);
}

bool walk_cached_bool(const platform::Element& element, platform::Property property) {
  auto value = element.cached(property);
  if (!value) return false;
  const auto* b = std::get_if<bool>(&*value);
  return b != nullptr && *b;
}

std::optional<std::string> walk_cached_text(const platform::Element& element, platform::Property property) {
  auto value = element.cached(property);
  if (!value) return std::nullopt;
  if (const auto* s = std::get_if<std::string>(&*value)) return *s;
  if (const auto* i = std::get_if<std::int32_t>(&*value)) return std::to_string(*i);
  return std::nullopt;
}

bool walk_shows(const platform::ScreenRect& r, const platform::ScreenRect& clip) {
  return r.right > r.left && r.bottom > r.top && r.left < clip.right && r.right > clip.left && r.top < clip.bottom &&
         r.bottom > clip.top;
}

bool walk_contains(const platform::ScreenRect& outer, const platform::ScreenRect& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
         outer.bottom >= inner.bottom;
}

// One walk's state; lives for one call of walk_elements on the caller's thread, unshared.
class ElementWalk {
 public:
  ElementWalk(platform::TreeWalker& walker, const platform::CacheRequest& cache, const WalkInputs& inputs,
              base::Clock& clock)
      : walker_(walker), cache_(cache), inputs_(inputs), clock_(clock) {}

  void visit(const platform::ElementRef& element, std::uint32_t depth);
  WalkResult finish() { return {std::move(items_), nodes_, stopped_}; }

 private:
  bool over_limits() const {
    return clock_.steady_now() - inputs_.start >= inputs_.limits.budget || nodes_ >= inputs_.limits.max_nodes;
  }
  void add(std::string text, const platform::ScreenRect& r) {
    collected_ += text.size();
    items_.push_back({std::move(text), r.left, r.top, r.right, r.bottom});
  }
  void take_text(platform::Element& element);
  void visit_children(const platform::ElementRef& element, std::uint32_t depth);
  bool text_pattern_item(platform::Element& element, const platform::ScreenRect& r, bool focused);
  bool name_value_items(const platform::Element& element, const platform::ScreenRect& r, bool focused);

  platform::TreeWalker& walker_;
  const platform::CacheRequest& cache_;
  const WalkInputs& inputs_;
  base::Clock& clock_;
  std::vector<WalkItem> items_;
  std::vector<platform::ScreenRect> covering_;
  std::uint32_t nodes_ = 0;
  bool stopped_ = false;
  std::size_t collected_ = 0;
};

void ElementWalk::visit(const platform::ElementRef& element, std::uint32_t depth) {
  if (stopped_ || depth > inputs_.limits.max_depth || collected_ > kWalkMaxCollectedBytes) return;
  if (over_limits()) {
    stopped_ = true;
    return;
  }
  ++nodes_;
  take_text(*element);
  visit_children(element, depth);
}

void ElementWalk::take_text(platform::Element& element) {
  if (!walk_is_text_bearing(element)) return;
  const auto rect = walk_cached_rect(element);
  if (!rect || !walk_shows(*rect, inputs_.clip)) return;
  if (std::ranges::any_of(covering_, [&](const platform::ScreenRect& c) { return walk_contains(c, *rect); })) return;
  if (walk_cached_bool(element, platform::Property::IsPassword)) {
    add(std::string(kPasswordPlaceholder), *rect);
    covering_.push_back(*rect);
    count_masked_field();
    return;
  }
  const bool focused =
      inputs_.probe && inputs_.probe->probed && walk_cached_bool(element, platform::Property::HasKeyboardFocus);
  if (text_pattern_item(element, *rect, focused)) return;
  if (name_value_items(element, *rect, focused)) return;
  if (focused) add(enclose_in_cursor_field(kEmptyFieldPlaceholder), *rect);
}

bool ElementWalk::text_pattern_item(platform::Element& element, const platform::ScreenRect& r, bool focused) {
  auto read = read_text_pattern(element, false);
  if (!read) return false;
  std::string text = neutralize_cursor_markers(read->text);
  if (focused && base::char_count(text) <= kWalkWholeFieldMaxChars) {
    text = enclose_in_cursor_field(text);
  } else if (focused) {
    if (auto offset = text_pattern_caret_offset(element, *inputs_.probe)) text = mark_cursor_in_text(text, *offset);
  }
  add(std::move(text), r);
  covering_.push_back(r);
  return true;
}

bool ElementWalk::name_value_items(const platform::Element& element, const platform::ScreenRect& r, bool focused) {
  const auto name = walk_cached_text(element, platform::Property::Name);
  bool emitted = false;
  if (name && !name->empty() && !is_dotted_identifier(*name)) {
    add(mark_focused_text(focused, *name), r);
    emitted = true;
  }
  const auto value = walk_cached_text(element, platform::Property::Value);
  if (!value || value->empty() || (name && *value == *name)) return emitted;
  add(emitted ? neutralize_cursor_markers(*value) : mark_focused_text(focused, *value), r);
  return true;
}

void ElementWalk::visit_children(const platform::ElementRef& element, std::uint32_t depth) {
  auto child = walker_.first_child(element, &cache_);
  if (!child || !*child) return;
  platform::ElementRef last = std::move(**child);
  visit(last, depth + 1);
  while (true) {
    if (stopped_) return;
    if (over_limits()) {
      stopped_ = true;
      return;
    }
    auto next = walker_.next_sibling(last, &cache_);
    if (!next || !*next) return;
    last = std::move(**next);
    visit(last, depth + 1);
  }
}

}  // namespace

WalkResult walk_elements(platform::TreeWalker& walker, const platform::ElementRef& root,
                         const platform::CacheRequest& cache, const WalkInputs& inputs, base::Clock& clock) {
  ElementWalk walk(walker, cache, inputs, clock);
  walk.visit(root, 0);
  return walk.finish();
}

base::Result<WalkResult> stepwise_walk(platform::AccessibilityService& service, const platform::ElementRef& root,
                                       platform::ScreenRect clip, base::SteadyTime start,
                                       const std::optional<FocusProbe>& probe, base::Clock& clock) {
  const WalkInputs inputs{clip, start, kStepwiseWalkLimits, probe};
  return walk_context_for_thread(service, [&](UiaWalkContext& context) {
    return walk_elements(*context.walker, root, context.cache_request, inputs, clock);
  });
}

std::string mark_focused_text(bool focused, std::string_view text) {
  std::string neutral = neutralize_cursor_markers(text);
  return focused ? enclose_in_cursor_field(neutral) : neutral;
}

bool is_dotted_identifier(std::string_view name) {
  if (std::ranges::count(name, '.') < 2) return false;
  return std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '.' ||
           c == '_';
  });
}

std::optional<platform::ScreenRect> window_frame_rect(platform::DesktopPort& desktop, platform::WindowId window) {
  auto rect = desktop.window_rect(window);
  if (!rect || (rect->right == 0 && rect->bottom == 0)) return std::nullopt;
  return *rect;
}

}  // namespace vantlecor::capture::uia

// The accessibility tree of the desktop's windows, as the screen capture reads it: elements
// with their properties (read from a cache filled when the element was fetched, or asked
// anew), walkers over the content and control views, and searches by condition. Every call
// may fail with a text; a failing provider is an absent answer to the caller, never a crash.
// Backends: a scripted fake in the tests; a desktop accessibility bus reader may follow.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "platform/desktop_port.h"

namespace vantlecor::platform {

// Control types, numbered as the capture's log lines report them.
enum class ControlType : std::int32_t {
  Button = 50000,
  ComboBox = 50003,
  Edit = 50004,
  Hyperlink = 50005,
  List = 50008,
  ListItem = 50007,
  Text = 50020,
  Document = 50030,
  Pane = 50033,
  Group = 50026,
  Window = 50032,
  Custom = 50025,
};

enum class Property : std::int32_t {
  ControlType = 30003,
  Name = 30005,
  HasKeyboardFocus = 30008,
  BoundingRectangle = 30001,
  NativeWindow = 30020,
  IsPassword = 30019,
  IsOffscreen = 30022,
  Value = 30045,
};

// A property's value; monostate when the element does not support the property.
using PropertyValue = std::variant<std::monostate, bool, std::int32_t, std::string, ScreenRect, WindowId>;

class Element {
 public:
  virtual ~Element() = default;
  // A property fetched with the element through a cache request; an error when it was not
  // requested or the provider failed.
  virtual base::Result<PropertyValue> cached(Property property) const = 0;
  // The property asked of the provider now.
  virtual base::Result<PropertyValue> current(Property property) = 0;
};
using ElementRef = std::shared_ptr<Element>;

// The properties to fetch in bulk with each element a call returns.
struct CacheRequest {
  std::vector<Property> properties;
};

// Conditions of a search: always true, a property equal to a value, or all of several.
struct Condition {
  enum class Kind { True, Property, And };
  Kind kind = Kind::True;
  Property property = Property::ControlType;
  PropertyValue value;
  std::vector<Condition> all;

  static Condition always() { return {}; }
  static Condition equals(Property p, PropertyValue v) { return {Kind::Property, p, std::move(v), {}}; }
  static Condition all_of(std::vector<Condition> parts) {
    return {Kind::And, Property::ControlType, {}, std::move(parts)};
  }
};

enum class TreeScope : std::int32_t { Element = 1, Children = 2, Descendants = 4, Subtree = 7 };

// Steps through one view of the tree. Each step may fetch the cache request's properties.
class TreeWalker {
 public:
  virtual ~TreeWalker() = default;
  // None when the element has no child (or sibling) in this view.
  virtual base::Result<std::optional<ElementRef>> first_child(const ElementRef& element, const CacheRequest* cache) = 0;
  virtual base::Result<std::optional<ElementRef>> next_sibling(const ElementRef& element,
                                                               const CacheRequest* cache) = 0;
  virtual base::Result<std::optional<ElementRef>> parent(const ElementRef& element, const CacheRequest* cache) = 0;
};

class AccessibilityTree {
 public:
  virtual ~AccessibilityTree() = default;

  // The root element of a top-level window.
  virtual base::Result<ElementRef> element_from_window(WindowId window) = 0;
  virtual base::Result<ElementRef> focused_element() = 0;
  // Walkers over the content view (elements that carry content) and the control view
  // (every control, including decoration).
  virtual base::Result<std::unique_ptr<TreeWalker>> content_view_walker() = 0;
  virtual base::Result<std::unique_ptr<TreeWalker>> control_view_walker() = 0;
  // A cache request for these properties, in this order.
  virtual base::Result<CacheRequest> cache_request(std::vector<Property> properties) = 0;
  virtual base::Result<std::vector<ElementRef>> find_all(const ElementRef& from, TreeScope scope,
                                                         const Condition& condition,
                                                         const CacheRequest* cache = nullptr) = 0;
  virtual base::Result<std::optional<ElementRef>> find_first(const ElementRef& from, TreeScope scope,
                                                             const Condition& condition,
                                                             const CacheRequest* cache = nullptr) = 0;
};

}  // namespace vantlecor::platform

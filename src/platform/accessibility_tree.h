// The accessibility tree of the desktop's windows, as the screen capture reads it: elements
// with their properties (read from a cache filled when the element was fetched, or asked
// anew), walkers over the content and control views, and searches by condition. Every call
// may fail with a text; a failing provider is an absent answer to the caller, never a crash.
// Backends: AT-SPI on the session's accessibility bus (platform/linux/atspi_tree.cpp); a
// scripted fake in the tests.
#pragma once

#include <atomic>
#include <chrono>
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
  ListItem = 50007,
  List = 50008,
  Menu = 50009,
  MenuBar = 50010,
  MenuItem = 50011,
  Tab = 50018,
  TabItem = 50019,
  Text = 50020,
  ToolBar = 50021,
  ToolTip = 50022,
  Tree = 50023,
  Custom = 50025,
  Group = 50026,
  DataGrid = 50028,
  DataItem = 50029,
  Document = 50030,
  SplitButton = 50031,
  Window = 50032,
  Pane = 50033,
  Header = 50034,
  TitleBar = 50037,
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

enum class TextEndpoint : std::int32_t { Start = 0, End = 1 };

// A span of an element's text.
class TextRange {
 public:
  virtual ~TextRange() = default;
  // The range's text, at most `max_length` UTF-16 units of it.
  virtual base::Result<std::string> text(std::int32_t max_length) = 0;
  // Negative, 0 or positive as this range's `own` endpoint lies before, at or after the
  // `theirs` endpoint of `other`.
  virtual base::Result<std::int32_t> compare_endpoints(TextEndpoint own, const TextRange& other,
                                                       TextEndpoint theirs) = 0;
  // Moves this range's `own` endpoint to the `theirs` endpoint of `other`.
  virtual base::Status move_endpoint_by_range(TextEndpoint own, const TextRange& other, TextEndpoint theirs) = 0;
  virtual base::Result<std::unique_ptr<TextRange>> clone() const = 0;
  // Left, top, width and height of each line the range covers, one after the other.
  virtual base::Result<std::vector<double>> bounding_rectangles() = 0;
};
using TextRanges = std::vector<std::unique_ptr<TextRange>>;

// The text of a text-bearing element: what it shows, all of it, what is selected.
class TextPattern {
 public:
  virtual ~TextPattern() = default;
  virtual base::Result<TextRanges> visible_ranges() = 0;
  virtual base::Result<std::unique_ptr<TextRange>> document_range() = 0;
  virtual base::Result<TextRanges> selection() = 0;
  // The empty range at the text position nearest a screen point.
  virtual base::Result<std::unique_ptr<TextRange>> range_from_point(ScreenPoint point) = 0;
};
using TextPatternRef = std::shared_ptr<TextPattern>;

class Element {
 public:
  virtual ~Element() = default;
  // A property fetched with the element through a cache request; an error when it was not
  // requested or the provider failed.
  virtual base::Result<PropertyValue> cached(Property property) const = 0;
  // The property asked of the provider now.
  virtual base::Result<PropertyValue> current(Property property) = 0;
  // The TextPattern fetched with the element (a cache request with `text_pattern`), or the
  // one asked of the provider now; null when the element does not offer one.
  virtual base::Result<TextPatternRef> cached_text_pattern() const = 0;
  virtual base::Result<TextPatternRef> current_text_pattern() = 0;
};
using ElementRef = std::shared_ptr<Element>;

// The properties (and optionally the TextPattern) to fetch in bulk with each element a call
// returns.
struct CacheRequest {
  std::vector<Property> properties;
  bool text_pattern = false;
};

// An object of the older accessible-object model that web pages are read through, with the
// text extension: its own name and text, numbered children (1 based), its parent, and
// where its keyboard focus lies.
class AccessibleObject;
using AccessibleRef = std::shared_ptr<AccessibleObject>;

// What an object answers when asked where its focus is.
struct AccessibleFocus {
  enum class Kind {
    Other,          // neither a child number nor an object
    ChildId,        // a child number, or the object itself
    Object,         // an accessible object (in `object`)
    ForeignObject,  // an object that is not an accessible object
  };
  Kind kind = Kind::Other;
  AccessibleRef object;
};

class AccessibleObject {
 public:
  virtual ~AccessibleObject() = default;
  virtual base::Result<std::string> name() = 0;
  // The whole text of the text extension; an error when the object does not offer it.
  virtual base::Result<std::string> text() = 0;
  virtual base::Result<std::int32_t> child_count() = 0;
  // Child `number` (1 based); none when the child is a plain child id without an object.
  virtual base::Result<std::optional<AccessibleRef>> child(std::int32_t number) = 0;
  virtual base::Result<AccessibleRef> parent() = 0;
  virtual base::Result<AccessibleFocus> focus() = 0;
  // The unique id of the extension; an error when the object does not offer it.
  virtual base::Result<std::int32_t> unique_id() = 0;
  // The object's identity: equal for two references to the same object.
  virtual base::Result<std::uintptr_t> identity() = 0;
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
  // How long the instance waits for a provider's answer to one request; an error when the
  // instance cannot be given one.
  virtual base::Status set_transaction_timeout(std::chrono::milliseconds timeout) = 0;
  // The accessible object of a window's client area; null when the window answers with none.
  virtual base::Result<AccessibleRef> accessible_object_from_window(WindowId window) = 0;
};

// The desktop's accessibility service: it makes automation instances. The serial tells
// services apart for the lifetime of the process (a thread's cached instance belongs to one).
class AccessibilityService {
 public:
  AccessibilityService() : serial_(next_serial()) {}
  virtual ~AccessibilityService() = default;
  // A new automation instance, or why the calling thread cannot have one.
  virtual base::Result<std::shared_ptr<AccessibilityTree>> create_instance() = 0;
  // Whether the service can be used now; checked before every use of an instance, so that a
  // provider that went away is an error value, never a call into it.
  virtual base::Status ready() { return {}; }
  std::uint64_t serial() const { return serial_; }

 private:
  static std::uint64_t next_serial() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1);
  }
  std::uint64_t serial_;
};

// The AT-SPI backend: windows are found through `desktop` (their process id and title).
// `desktop` must outlive the service and every instance it makes.
std::unique_ptr<AccessibilityService> open_atspi_service(DesktopPort& desktop);

}  // namespace vantlecor::platform

// A scripted accessibility tree for tests. A test builds one small screen: a root element per
// window and child elements with their properties (add_element), marks properties that fail
// to read, and scripts each kind of call: a failure text, and a cost that moves a
// ManualClock forward on every such call (a hang is a large cost), so time budgets are
// tested on virtual time. Calls are counted per kind. One mutex guards the whole script.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/clock.h"
#include "platform/accessibility_tree.h"

namespace vantlecor::test {

enum class FakeA11yCall {
  ElementFromWindow,
  FocusedElement,
  ContentWalker,
  ControlWalker,
  CacheRequest,
  FirstChild,
  NextSibling,
  Parent,
  FindAll,
  FindFirst,
  CreateInstance,
  TransactionTimeout,
  CachedPattern,
  CurrentPattern,
  VisibleRanges,
  DocumentRange,
  Selection,
  RangeFromPoint,
  RangeText,
  CompareEndpoints,
  MoveEndpoint,
  CloneRange,
  BoundingRects,
  ObjectFromWindow,
  AccName,
  AccText,
  AccChildCount,
  AccChild,
  AccParent,
  AccFocus,
  UniqueId,
  Identity,
};

// A span of a fake text, in characters of its document.
struct FakeTextRangeSetup {
  std::size_t start = 0;
  std::size_t end = 0;
  bool text_fails = false;    // reading its text fails
  std::vector<double> rects;  // its bounding rectangles
};

// An element's TextPattern: a document and which spans of it are visible and selected.
struct FakeTextSetup {
  std::string document;
  std::vector<FakeTextRangeSetup> visible;
  std::vector<FakeTextRangeSetup> selection;
  std::optional<std::size_t> position_at_point;  // none: a point gives no range
};

struct FakeElementSetup {
  std::map<platform::Property, platform::PropertyValue> properties;
  std::set<platform::Property> unreadable;  // reads of these fail
  bool content = true;                      // shown in the content view
  std::optional<FakeTextSetup> text;        // its TextPattern; none: it offers none
};

// An element of one control type, optionally with a name and a bounding rectangle.
FakeElementSetup fake_element(platform::ControlType type, std::optional<std::string> name = std::nullopt,
                              std::optional<platform::ScreenRect> rect = std::nullopt);

// An accessible object of a page.
struct FakeAccessibleSetup {
  std::optional<std::string> name;        // none: reading the name fails
  std::optional<std::string> text;        // none: no text extension
  std::optional<std::int32_t> unique_id;  // none: no unique id
  bool plain_child = false;               // its parent names it by a child id only
  platform::AccessibleFocus::Kind focus = platform::AccessibleFocus::Kind::Other;
  std::optional<std::size_t> focus_object;  // the object its focus answer names
};

class FakeAccessibilityTree;

// One automation instance the fake service made; it reads the fake's tree.
class FakeAutomationInstance final : public platform::AccessibilityTree {
 public:
  explicit FakeAutomationInstance(FakeAccessibilityTree* tree) : tree_(tree) {}
  std::optional<std::chrono::milliseconds> transaction_timeout() const { return timeout_; }

  base::Result<platform::ElementRef> element_from_window(platform::WindowId window) override;
  base::Result<platform::ElementRef> focused_element() override;
  base::Result<std::unique_ptr<platform::TreeWalker>> content_view_walker() override;
  base::Result<std::unique_ptr<platform::TreeWalker>> control_view_walker() override;
  base::Result<platform::CacheRequest> cache_request(std::vector<platform::Property> properties) override;
  base::Result<std::vector<platform::ElementRef>> find_all(const platform::ElementRef& from, platform::TreeScope scope,
                                                           const platform::Condition& condition,
                                                           const platform::CacheRequest* cache) override;
  base::Result<std::optional<platform::ElementRef>> find_first(const platform::ElementRef& from,
                                                               platform::TreeScope scope,
                                                               const platform::Condition& condition,
                                                               const platform::CacheRequest* cache) override;
  base::Status set_transaction_timeout(std::chrono::milliseconds timeout) override;
  base::Result<platform::AccessibleRef> accessible_object_from_window(platform::WindowId window) override;

 private:
  FakeAccessibilityTree* tree_;
  std::optional<std::chrono::milliseconds> timeout_;  // used on its creating thread only
};

class FakeAccessibilityTree final : public platform::AccessibilityTree, public platform::AccessibilityService {
 public:
  using NodeId = std::size_t;

  explicit FakeAccessibilityTree(base::ManualClock* clock = nullptr) : clock_(clock) {}

  NodeId add_root(platform::WindowId window, FakeElementSetup setup = {});
  NodeId add_element(NodeId parent, FakeElementSetup setup);
  void set_focus(NodeId node);
  // The page objects: a client object per window and its children, in order.
  NodeId add_accessible_root(platform::WindowId window, FakeAccessibleSetup setup = {});
  NodeId add_accessible(NodeId parent, FakeAccessibleSetup setup);
  void set_accessible_focus(NodeId object, platform::AccessibleFocus::Kind kind, std::optional<NodeId> target);
  // The window answers with no object at all.
  void answer_null_object(platform::WindowId window);
  // Instance creation fails with `text` (none: succeeds); instances refuse a timeout.
  void fail_creation(std::optional<std::string> text);
  void refuse_transaction_timeout(bool refuse);

  // Every later call of this kind fails with `text` (none: succeeds again).
  void fail(FakeA11yCall call, std::optional<std::string> text);
  // Every later call of this kind moves the clock forward by `cost` first.
  void cost(FakeA11yCall call, std::chrono::nanoseconds cost);
  int calls(FakeA11yCall call) const;

  base::Result<platform::ElementRef> element_from_window(platform::WindowId window) override;
  base::Result<platform::ElementRef> focused_element() override;
  base::Result<std::unique_ptr<platform::TreeWalker>> content_view_walker() override;
  base::Result<std::unique_ptr<platform::TreeWalker>> control_view_walker() override;
  base::Result<platform::CacheRequest> cache_request(std::vector<platform::Property> properties) override;
  base::Result<std::vector<platform::ElementRef>> find_all(const platform::ElementRef& from, platform::TreeScope scope,
                                                           const platform::Condition& condition,
                                                           const platform::CacheRequest* cache) override;
  base::Result<std::optional<platform::ElementRef>> find_first(const platform::ElementRef& from,
                                                               platform::TreeScope scope,
                                                               const platform::Condition& condition,
                                                               const platform::CacheRequest* cache) override;
  base::Status set_transaction_timeout(std::chrono::milliseconds timeout) override;
  base::Result<platform::AccessibleRef> accessible_object_from_window(platform::WindowId window) override;
  base::Result<std::shared_ptr<platform::AccessibilityTree>> create_instance() override;

  struct Node {
    FakeElementSetup setup;
    std::optional<NodeId> parent;
    std::vector<NodeId> children;
  };
  // For the fake's own elements and walkers.
  base::Status enter(FakeA11yCall call);
  platform::ElementRef make_ref(NodeId node, const platform::CacheRequest* cache);
  std::vector<NodeId> view_children(NodeId node, bool content_view);
  std::optional<NodeId> view_parent(NodeId node, bool content_view);
  base::Result<platform::PropertyValue> read(NodeId node, platform::Property property);
  std::optional<FakeTextSetup> text_setup(NodeId node);
  FakeAccessibleSetup object_setup(NodeId object);
  std::vector<NodeId> object_children(NodeId object);
  std::optional<NodeId> object_parent(NodeId object);
  platform::AccessibleRef make_object(NodeId object);

 private:
  bool matches_locked(NodeId node, const platform::Condition& condition) const;
  void descendants_locked(NodeId node, std::vector<NodeId>& out) const;
  std::vector<NodeId> view_children_locked(NodeId node, bool content_view) const;

  base::ManualClock* clock_;
  mutable std::mutex mutex_;
  std::vector<Node> nodes_;
  std::map<platform::WindowId, NodeId> roots_;
  std::optional<NodeId> focus_;
  std::map<FakeA11yCall, std::string> failures_;
  std::map<FakeA11yCall, std::chrono::nanoseconds> costs_;
  std::map<FakeA11yCall, int> calls_;
  struct Object {
    FakeAccessibleSetup setup;
    std::optional<NodeId> parent;
    std::vector<NodeId> children;
  };
  std::vector<Object> objects_;
  std::map<platform::WindowId, std::optional<NodeId>> object_roots_;  // none: a null answer
  std::optional<std::string> creation_failure_;
  bool refuse_timeout_ = false;
};

}  // namespace vantlecor::test

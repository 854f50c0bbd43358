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
};

struct FakeElementSetup {
  std::map<platform::Property, platform::PropertyValue> properties;
  std::set<platform::Property> unreadable;  // reads of these fail
  bool content = true;                      // shown in the content view
};

class FakeAccessibilityTree final : public platform::AccessibilityTree {
 public:
  using NodeId = std::size_t;

  explicit FakeAccessibilityTree(base::ManualClock* clock = nullptr) : clock_(clock) {}

  NodeId add_root(platform::WindowId window, FakeElementSetup setup = {});
  NodeId add_element(NodeId parent, FakeElementSetup setup);
  void set_focus(NodeId node);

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
};

}  // namespace vantlecor::test

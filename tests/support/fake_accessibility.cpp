#include "support/fake_accessibility.h"

#include <algorithm>

namespace vantlecor::test {
namespace {

using NodeId = FakeAccessibilityTree::NodeId;

class FakeA11yElement final : public platform::Element {
 public:
  FakeA11yElement(FakeAccessibilityTree* tree, NodeId node,
                  std::map<platform::Property, base::Result<platform::PropertyValue>> cache)
      : tree_(tree), node_(node), cache_(std::move(cache)) {}

  base::Result<platform::PropertyValue> cached(platform::Property property) const override {
    const auto it = cache_.find(property);
    if (it == cache_.end()) return base::fail("property not cached");
    return it->second;
  }
  base::Result<platform::PropertyValue> current(platform::Property property) override {
    return tree_->read(node_, property);
  }
  NodeId node() const { return node_; }

 private:
  FakeAccessibilityTree* tree_;
  NodeId node_;
  std::map<platform::Property, base::Result<platform::PropertyValue>> cache_;  // fixed at creation
};

NodeId fake_a11y_node(const platform::ElementRef& element) {
  return static_cast<const FakeA11yElement&>(*element).node();
}

class FakeA11yWalker final : public platform::TreeWalker {
 public:
  FakeA11yWalker(FakeAccessibilityTree* tree, bool content_view) : tree_(tree), content_view_(content_view) {}

  base::Result<std::optional<platform::ElementRef>> first_child(const platform::ElementRef& element,
                                                                const platform::CacheRequest* cache) override {
    VTRY(tree_->enter(FakeA11yCall::FirstChild));
    const auto children = tree_->view_children(fake_a11y_node(element), content_view_);
    if (children.empty()) return std::optional<platform::ElementRef>();
    return std::optional(tree_->make_ref(children.front(), cache));
  }
  base::Result<std::optional<platform::ElementRef>> next_sibling(const platform::ElementRef& element,
                                                                 const platform::CacheRequest* cache) override {
    VTRY(tree_->enter(FakeA11yCall::NextSibling));
    const NodeId node = fake_a11y_node(element);
    const auto parent = tree_->view_parent(node, content_view_);
    if (!parent) return std::optional<platform::ElementRef>();
    const auto siblings = tree_->view_children(*parent, content_view_);
    const auto it = std::find(siblings.begin(), siblings.end(), node);
    if (it == siblings.end() || it + 1 == siblings.end()) return std::optional<platform::ElementRef>();
    return std::optional(tree_->make_ref(*(it + 1), cache));
  }
  base::Result<std::optional<platform::ElementRef>> parent(const platform::ElementRef& element,
                                                           const platform::CacheRequest* cache) override {
    VTRY(tree_->enter(FakeA11yCall::Parent));
    const auto parent = tree_->view_parent(fake_a11y_node(element), content_view_);
    if (!parent) return std::optional<platform::ElementRef>();
    return std::optional(tree_->make_ref(*parent, cache));
  }

 private:
  FakeAccessibilityTree* tree_;
  bool content_view_;
};

}  // namespace

NodeId FakeAccessibilityTree::add_root(platform::WindowId window, FakeElementSetup setup) {
  std::lock_guard lock(mutex_);
  nodes_.push_back({std::move(setup), std::nullopt, {}});
  roots_[window] = nodes_.size() - 1;
  return nodes_.size() - 1;
}

NodeId FakeAccessibilityTree::add_element(NodeId parent, FakeElementSetup setup) {
  std::lock_guard lock(mutex_);
  nodes_.push_back({std::move(setup), parent, {}});
  nodes_[parent].children.push_back(nodes_.size() - 1);
  return nodes_.size() - 1;
}

void FakeAccessibilityTree::set_focus(NodeId node) {
  std::lock_guard lock(mutex_);
  focus_ = node;
}

void FakeAccessibilityTree::fail(FakeA11yCall call, std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  if (text) {
    failures_[call] = std::move(*text);
  } else {
    failures_.erase(call);
  }
}

void FakeAccessibilityTree::cost(FakeA11yCall call, std::chrono::nanoseconds cost) {
  std::lock_guard lock(mutex_);
  costs_[call] = cost;
}

int FakeAccessibilityTree::calls(FakeA11yCall call) const {
  std::lock_guard lock(mutex_);
  const auto it = calls_.find(call);
  return it == calls_.end() ? 0 : it->second;
}

base::Status FakeAccessibilityTree::enter(FakeA11yCall call) {
  std::chrono::nanoseconds cost{0};
  std::optional<std::string> failure;
  {
    std::lock_guard lock(mutex_);
    ++calls_[call];
    if (const auto it = costs_.find(call); it != costs_.end()) cost = it->second;
    if (const auto it = failures_.find(call); it != failures_.end()) failure = it->second;
  }
  if (clock_ != nullptr && cost.count() > 0) clock_->advance(cost);
  if (failure) return base::fail(*failure);
  return {};
}

base::Result<platform::PropertyValue> FakeAccessibilityTree::read(NodeId node, platform::Property property) {
  std::lock_guard lock(mutex_);
  const auto& setup = nodes_.at(node).setup;
  if (setup.unreadable.contains(property)) return base::fail("property read failed");
  const auto it = setup.properties.find(property);
  return it == setup.properties.end() ? platform::PropertyValue{} : it->second;
}

platform::ElementRef FakeAccessibilityTree::make_ref(NodeId node, const platform::CacheRequest* cache) {
  std::map<platform::Property, base::Result<platform::PropertyValue>> cached;
  if (cache != nullptr) {
    for (platform::Property p : cache->properties) cached.emplace(p, read(node, p));
  }
  return std::make_shared<FakeA11yElement>(this, node, std::move(cached));
}

std::vector<NodeId> FakeAccessibilityTree::view_children_locked(NodeId node, bool content_view) const {
  std::vector<NodeId> out;
  for (NodeId child : nodes_[node].children) {
    if (!content_view || nodes_[child].setup.content) {
      out.push_back(child);
    } else {
      // A node left out of the content view lends its children to its parent.
      const auto lent = view_children_locked(child, content_view);
      out.insert(out.end(), lent.begin(), lent.end());
    }
  }
  return out;
}

std::vector<NodeId> FakeAccessibilityTree::view_children(NodeId node, bool content_view) {
  std::lock_guard lock(mutex_);
  return view_children_locked(node, content_view);
}

std::optional<NodeId> FakeAccessibilityTree::view_parent(NodeId node, bool content_view) {
  std::lock_guard lock(mutex_);
  auto parent = nodes_[node].parent;
  while (content_view && parent && !nodes_[*parent].setup.content && nodes_[*parent].parent) {
    parent = nodes_[*parent].parent;
  }
  return parent;
}

base::Result<platform::ElementRef> FakeAccessibilityTree::element_from_window(platform::WindowId window) {
  VTRY(enter(FakeA11yCall::ElementFromWindow));
  std::optional<NodeId> root;
  {
    std::lock_guard lock(mutex_);
    if (const auto it = roots_.find(window); it != roots_.end()) root = it->second;
  }
  if (!root) return base::fail("element not found");
  return make_ref(*root, nullptr);
}

base::Result<platform::ElementRef> FakeAccessibilityTree::focused_element() {
  VTRY(enter(FakeA11yCall::FocusedElement));
  std::optional<NodeId> focus;
  {
    std::lock_guard lock(mutex_);
    focus = focus_;
  }
  if (!focus) return base::fail("no focused element");
  return make_ref(*focus, nullptr);
}

base::Result<std::unique_ptr<platform::TreeWalker>> FakeAccessibilityTree::content_view_walker() {
  VTRY(enter(FakeA11yCall::ContentWalker));
  return std::unique_ptr<platform::TreeWalker>(std::make_unique<FakeA11yWalker>(this, true));
}

base::Result<std::unique_ptr<platform::TreeWalker>> FakeAccessibilityTree::control_view_walker() {
  VTRY(enter(FakeA11yCall::ControlWalker));
  return std::unique_ptr<platform::TreeWalker>(std::make_unique<FakeA11yWalker>(this, false));
}

base::Result<platform::CacheRequest> FakeAccessibilityTree::cache_request(std::vector<platform::Property> properties) {
  VTRY(enter(FakeA11yCall::CacheRequest));
  return platform::CacheRequest{std::move(properties)};
}

bool FakeAccessibilityTree::matches_locked(NodeId node, const platform::Condition& condition) const {
  switch (condition.kind) {
    case platform::Condition::Kind::True: return true;
    case platform::Condition::Kind::Property: {
      const auto& setup = nodes_[node].setup;
      if (setup.unreadable.contains(condition.property)) return false;
      const auto it = setup.properties.find(condition.property);
      return it != setup.properties.end() && it->second == condition.value;
    }
    case platform::Condition::Kind::And:
      return std::all_of(condition.all.begin(), condition.all.end(),
                         [&](const platform::Condition& c) { return matches_locked(node, c); });
  }
  return false;
}

void FakeAccessibilityTree::descendants_locked(NodeId node, std::vector<NodeId>& out) const {
  for (NodeId child : nodes_[node].children) {
    out.push_back(child);
    descendants_locked(child, out);
  }
}

base::Result<std::vector<platform::ElementRef>> FakeAccessibilityTree::find_all(const platform::ElementRef& from,
                                                                                platform::TreeScope scope,
                                                                                const platform::Condition& condition,
                                                                                const platform::CacheRequest* cache) {
  VTRY(enter(FakeA11yCall::FindAll));
  std::vector<NodeId> hits;
  {
    std::lock_guard lock(mutex_);
    const NodeId start = fake_a11y_node(from);
    std::vector<NodeId> scope_nodes;
    if (scope == platform::TreeScope::Element || scope == platform::TreeScope::Subtree) scope_nodes.push_back(start);
    if (scope == platform::TreeScope::Children) {
      scope_nodes = nodes_[start].children;
    } else if (scope != platform::TreeScope::Element) {
      descendants_locked(start, scope_nodes);
    }
    for (NodeId n : scope_nodes) {
      if (matches_locked(n, condition)) hits.push_back(n);
    }
  }
  std::vector<platform::ElementRef> out;
  for (NodeId n : hits) out.push_back(make_ref(n, cache));
  return out;
}

base::Result<std::optional<platform::ElementRef>> FakeAccessibilityTree::find_first(
    const platform::ElementRef& from, platform::TreeScope scope, const platform::Condition& condition,
    const platform::CacheRequest* cache) {
  VTRY(enter(FakeA11yCall::FindFirst));
  std::optional<NodeId> hit;
  {
    std::lock_guard lock(mutex_);
    std::vector<NodeId> scope_nodes;
    const NodeId start = fake_a11y_node(from);
    if (scope == platform::TreeScope::Subtree) scope_nodes.push_back(start);
    descendants_locked(start, scope_nodes);
    for (NodeId n : scope_nodes) {
      if (matches_locked(n, condition)) {
        hit = n;
        break;
      }
    }
  }
  if (!hit) return std::optional<platform::ElementRef>();
  return std::optional(make_ref(*hit, cache));
}

}  // namespace vantlecor::test

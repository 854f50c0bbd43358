#include "support/fake_accessibility.h"

#include <algorithm>

namespace vantlecor::test {
namespace {

using NodeId = FakeAccessibilityTree::NodeId;

// Byte offset of character `chars` of `text` (its size when past the end).
std::size_t fake_text_byte_offset(std::string_view text, std::size_t chars) {
  std::size_t i = 0;
  for (; i < text.size() && chars > 0; --chars) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}

// The longest prefix of `text` of at most `units` UTF-16 units.
std::string_view fake_text_utf16_prefix(std::string_view text, std::size_t units) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t width = lead >= 0xF0 ? 2 : 1;
    if (width > units) break;
    units -= width;
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

class FakeTextRange final : public platform::TextRange {
 public:
  FakeTextRange(FakeAccessibilityTree* tree, std::shared_ptr<const std::string> document, FakeTextRangeSetup setup)
      : tree_(tree), document_(std::move(document)), setup_(std::move(setup)) {}

  base::Result<std::string> text(std::int32_t max_length) override {
    VTRY(tree_->enter(FakeA11yCall::RangeText));
    if (setup_.text_fails) return base::fail("range text unreadable");
    const std::size_t from = fake_text_byte_offset(*document_, setup_.start);
    const std::size_t to = fake_text_byte_offset(*document_, std::max(setup_.start, setup_.end));
    return std::string(fake_text_utf16_prefix(std::string_view(*document_).substr(from, to - from),
                                              static_cast<std::size_t>(max_length)));
  }
  base::Result<std::int32_t> compare_endpoints(platform::TextEndpoint own, const platform::TextRange& other,
                                               platform::TextEndpoint theirs) override {
    VTRY(tree_->enter(FakeA11yCall::CompareEndpoints));
    const auto a = static_cast<std::int64_t>(at(own));
    const auto b = static_cast<std::int64_t>(static_cast<const FakeTextRange&>(other).at(theirs));
    return static_cast<std::int32_t>(a < b ? -1 : (a > b ? 1 : 0));
  }
  base::Status move_endpoint_by_range(platform::TextEndpoint own, const platform::TextRange& other,
                                      platform::TextEndpoint theirs) override {
    VTRY(tree_->enter(FakeA11yCall::MoveEndpoint));
    const std::size_t to = static_cast<const FakeTextRange&>(other).at(theirs);
    (own == platform::TextEndpoint::Start ? setup_.start : setup_.end) = to;
    return {};
  }
  base::Result<std::unique_ptr<platform::TextRange>> clone() const override {
    VTRY(tree_->enter(FakeA11yCall::CloneRange));
    return std::unique_ptr<platform::TextRange>(std::make_unique<FakeTextRange>(tree_, document_, setup_));
  }
  base::Result<std::vector<double>> bounding_rectangles() override {
    VTRY(tree_->enter(FakeA11yCall::BoundingRects));
    return setup_.rects;
  }

 private:
  std::size_t at(platform::TextEndpoint endpoint) const {
    return endpoint == platform::TextEndpoint::Start ? setup_.start : setup_.end;
  }

  FakeAccessibilityTree* tree_;
  std::shared_ptr<const std::string> document_;
  FakeTextRangeSetup setup_;
};

class FakeTextPattern final : public platform::TextPattern {
 public:
  FakeTextPattern(FakeAccessibilityTree* tree, FakeTextSetup setup)
      : tree_(tree), document_(std::make_shared<const std::string>(setup.document)), setup_(std::move(setup)) {}

  base::Result<platform::TextRanges> visible_ranges() override {
    VTRY(tree_->enter(FakeA11yCall::VisibleRanges));
    return ranges(setup_.visible);
  }
  base::Result<std::unique_ptr<platform::TextRange>> document_range() override {
    VTRY(tree_->enter(FakeA11yCall::DocumentRange));
    return range({0, std::string::npos, false, {}});
  }
  base::Result<platform::TextRanges> selection() override {
    VTRY(tree_->enter(FakeA11yCall::Selection));
    return ranges(setup_.selection);
  }
  base::Result<std::unique_ptr<platform::TextRange>> range_from_point(platform::ScreenPoint) override {
    VTRY(tree_->enter(FakeA11yCall::RangeFromPoint));
    if (!setup_.position_at_point) return base::fail("no text at point");
    return range({*setup_.position_at_point, *setup_.position_at_point, false, {}});
  }

 private:
  std::unique_ptr<platform::TextRange> range(FakeTextRangeSetup r) const {
    return std::make_unique<FakeTextRange>(tree_, document_, std::move(r));
  }
  platform::TextRanges ranges(const std::vector<FakeTextRangeSetup>& setups) const {
    platform::TextRanges out;
    for (const auto& r : setups) out.push_back(range(r));
    return out;
  }

  FakeAccessibilityTree* tree_;
  std::shared_ptr<const std::string> document_;
  FakeTextSetup setup_;
};

class FakeA11yElement final : public platform::Element {
 public:
  FakeA11yElement(FakeAccessibilityTree* tree, NodeId node,
                  std::map<platform::Property, base::Result<platform::PropertyValue>> cache, bool pattern_cached)
      : tree_(tree), node_(node), cache_(std::move(cache)), pattern_cached_(pattern_cached) {}

  base::Result<platform::PropertyValue> cached(platform::Property property) const override {
    const auto it = cache_.find(property);
    if (it == cache_.end()) return base::fail("property not cached");
    return it->second;
  }
  base::Result<platform::PropertyValue> current(platform::Property property) override {
    return tree_->read(node_, property);
  }
  base::Result<platform::TextPatternRef> cached_text_pattern() const override {
    VTRY(tree_->enter(FakeA11yCall::CachedPattern));
    if (!pattern_cached_) return base::fail("pattern not cached");
    return pattern();
  }
  base::Result<platform::TextPatternRef> current_text_pattern() override {
    VTRY(tree_->enter(FakeA11yCall::CurrentPattern));
    return pattern();
  }
  NodeId node() const { return node_; }

 private:
  platform::TextPatternRef pattern() const {
    auto setup = tree_->text_setup(node_);
    if (!setup) return nullptr;
    return std::make_shared<FakeTextPattern>(tree_, std::move(*setup));
  }

  FakeAccessibilityTree* tree_;
  NodeId node_;
  std::map<platform::Property, base::Result<platform::PropertyValue>> cache_;  // fixed at creation
  bool pattern_cached_;
};

class FakeAccessible final : public platform::AccessibleObject {
 public:
  FakeAccessible(FakeAccessibilityTree* tree, NodeId object) : tree_(tree), object_(object) {}

  base::Result<std::string> name() override {
    VTRY(tree_->enter(FakeA11yCall::AccName));
    auto name = tree_->object_setup(object_).name;
    if (!name) return base::fail("name unreadable");
    return std::move(*name);
  }
  base::Result<std::string> text() override {
    VTRY(tree_->enter(FakeA11yCall::AccText));
    auto text = tree_->object_setup(object_).text;
    if (!text) return base::fail("no text extension");
    return std::move(*text);
  }
  base::Result<std::int32_t> child_count() override {
    VTRY(tree_->enter(FakeA11yCall::AccChildCount));
    return static_cast<std::int32_t>(tree_->object_children(object_).size());
  }
  base::Result<std::optional<platform::AccessibleRef>> child(std::int32_t number) override {
    VTRY(tree_->enter(FakeA11yCall::AccChild));
    const auto children = tree_->object_children(object_);
    if (number < 1 || static_cast<std::size_t>(number) > children.size()) return base::fail("no such child");
    const NodeId child = children[static_cast<std::size_t>(number) - 1];
    if (tree_->object_setup(child).plain_child) return std::optional<platform::AccessibleRef>();
    return std::optional(tree_->make_object(child));
  }
  base::Result<platform::AccessibleRef> parent() override {
    VTRY(tree_->enter(FakeA11yCall::AccParent));
    const auto parent = tree_->object_parent(object_);
    if (!parent) return base::fail("no parent");
    return tree_->make_object(*parent);
  }
  base::Result<platform::AccessibleFocus> focus() override {
    VTRY(tree_->enter(FakeA11yCall::AccFocus));
    const auto setup = tree_->object_setup(object_);
    platform::AccessibleFocus answer{setup.focus, nullptr};
    if (setup.focus_object) answer.object = tree_->make_object(*setup.focus_object);
    return answer;
  }
  base::Result<std::int32_t> unique_id() override {
    VTRY(tree_->enter(FakeA11yCall::UniqueId));
    const auto id = tree_->object_setup(object_).unique_id;
    if (!id) return base::fail("no unique id");
    return *id;
  }
  base::Result<std::uintptr_t> identity() override {
    VTRY(tree_->enter(FakeA11yCall::Identity));
    return static_cast<std::uintptr_t>(object_) + 1;
  }

 private:
  FakeAccessibilityTree* tree_;
  NodeId object_;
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

FakeElementSetup fake_element(platform::ControlType type, std::optional<std::string> name,
                              std::optional<platform::ScreenRect> rect) {
  FakeElementSetup setup;
  setup.properties[platform::Property::ControlType] = static_cast<std::int32_t>(type);
  if (name) setup.properties[platform::Property::Name] = std::move(*name);
  if (rect) setup.properties[platform::Property::BoundingRectangle] = *rect;
  return setup;
}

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
  return std::make_shared<FakeA11yElement>(this, node, std::move(cached), cache != nullptr && cache->text_pattern);
}

std::optional<FakeTextSetup> FakeAccessibilityTree::text_setup(NodeId node) {
  std::lock_guard lock(mutex_);
  return nodes_.at(node).setup.text;
}

NodeId FakeAccessibilityTree::add_accessible_root(platform::WindowId window, FakeAccessibleSetup setup) {
  std::lock_guard lock(mutex_);
  objects_.push_back({std::move(setup), std::nullopt, {}});
  object_roots_[window] = objects_.size() - 1;
  return objects_.size() - 1;
}

NodeId FakeAccessibilityTree::add_accessible(NodeId parent, FakeAccessibleSetup setup) {
  std::lock_guard lock(mutex_);
  objects_.push_back({std::move(setup), parent, {}});
  objects_[parent].children.push_back(objects_.size() - 1);
  return objects_.size() - 1;
}

void FakeAccessibilityTree::set_accessible_focus(NodeId object, platform::AccessibleFocus::Kind kind,
                                                 std::optional<NodeId> target) {
  std::lock_guard lock(mutex_);
  objects_.at(object).setup.focus = kind;
  objects_.at(object).setup.focus_object = target;
}

void FakeAccessibilityTree::answer_null_object(platform::WindowId window) {
  std::lock_guard lock(mutex_);
  object_roots_[window] = std::nullopt;
}

void FakeAccessibilityTree::fail_creation(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  creation_failure_ = std::move(text);
}

void FakeAccessibilityTree::refuse_transaction_timeout(bool refuse) {
  std::lock_guard lock(mutex_);
  refuse_timeout_ = refuse;
}

FakeAccessibleSetup FakeAccessibilityTree::object_setup(NodeId object) {
  std::lock_guard lock(mutex_);
  return objects_.at(object).setup;
}

std::vector<NodeId> FakeAccessibilityTree::object_children(NodeId object) {
  std::lock_guard lock(mutex_);
  return objects_.at(object).children;
}

std::optional<NodeId> FakeAccessibilityTree::object_parent(NodeId object) {
  std::lock_guard lock(mutex_);
  return objects_.at(object).parent;
}

platform::AccessibleRef FakeAccessibilityTree::make_object(NodeId object) {
  return std::make_shared<FakeAccessible>(this, object);
}

base::Status FakeAccessibilityTree::set_transaction_timeout(std::chrono::milliseconds) {
  VTRY(enter(FakeA11yCall::TransactionTimeout));
  std::lock_guard lock(mutex_);
  if (refuse_timeout_) return base::fail("no transaction timeout");
  return {};
}

base::Result<platform::AccessibleRef> FakeAccessibilityTree::accessible_object_from_window(platform::WindowId window) {
  VTRY(enter(FakeA11yCall::ObjectFromWindow));
  std::optional<NodeId> root;
  {
    std::lock_guard lock(mutex_);
    const auto it = object_roots_.find(window);
    if (it == object_roots_.end()) return base::fail("The window has no accessible object.");
    root = it->second;
  }
  if (!root) return platform::AccessibleRef();
  return make_object(*root);
}

base::Result<std::shared_ptr<platform::AccessibilityTree>> FakeAccessibilityTree::create_instance() {
  VTRY(enter(FakeA11yCall::CreateInstance));
  {
    std::lock_guard lock(mutex_);
    if (creation_failure_) return base::fail(*creation_failure_);
  }
  return std::shared_ptr<platform::AccessibilityTree>(std::make_shared<FakeAutomationInstance>(this));
}

base::Result<platform::ElementRef> FakeAutomationInstance::element_from_window(platform::WindowId window) {
  return tree_->element_from_window(window);
}
base::Result<platform::ElementRef> FakeAutomationInstance::focused_element() { return tree_->focused_element(); }
base::Result<std::unique_ptr<platform::TreeWalker>> FakeAutomationInstance::content_view_walker() {
  return tree_->content_view_walker();
}
base::Result<std::unique_ptr<platform::TreeWalker>> FakeAutomationInstance::control_view_walker() {
  return tree_->control_view_walker();
}
base::Result<platform::CacheRequest> FakeAutomationInstance::cache_request(std::vector<platform::Property> properties) {
  return tree_->cache_request(std::move(properties));
}
base::Result<std::vector<platform::ElementRef>> FakeAutomationInstance::find_all(const platform::ElementRef& from,
                                                                                 platform::TreeScope scope,
                                                                                 const platform::Condition& condition,
                                                                                 const platform::CacheRequest* cache) {
  return tree_->find_all(from, scope, condition, cache);
}
base::Result<std::optional<platform::ElementRef>> FakeAutomationInstance::find_first(
    const platform::ElementRef& from, platform::TreeScope scope, const platform::Condition& condition,
    const platform::CacheRequest* cache) {
  return tree_->find_first(from, scope, condition, cache);
}
base::Status FakeAutomationInstance::set_transaction_timeout(std::chrono::milliseconds timeout) {
  VTRY(tree_->set_transaction_timeout(timeout));
  timeout_ = timeout;
  return {};
}
base::Result<platform::AccessibleRef> FakeAutomationInstance::accessible_object_from_window(platform::WindowId window) {
  return tree_->accessible_object_from_window(window);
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

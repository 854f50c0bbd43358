// The accessibility tree read over AT-SPI, kept thin: one table maps roles and states to the
// control types and properties the capture reads, the Text interface stands in for the
// TextPattern, and a window's element is the frame (named by the title, else the active one)
// of the application whose process owns the window. libatspi is not documented as
// thread-safe, so every call into it is made under one process-wide lock, with a short method
// time-out so that a hung application cannot hold a capture thread for long. libatspi ends the
// process when its bus cannot be reached, so the bus is checked before every use: its
// address is asked for and its socket connected to first. libatspi is started once, on the
// first bus that answers; it cannot be started again reliably, so when that bus goes away
// (its launcher ended, its socket removed) accessibility stays unavailable for the run.
// Our headers first: GLib's macros would break them.
#include "base/text.h"
#include "platform/accessibility_tree.h"
// clang-format off
#include <atspi/atspi.h>
#include <gio/gio.h>
// clang-format on
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace vantlecor::platform {
namespace {

constexpr std::int32_t kAtspiMaxTextBytes = 32000;
constexpr std::size_t kAtspiSearchCap = 5000;  // elements one search visits at most

// Guards every call into libatspi (releases of its objects included), in every instance and
// thread. Recursive: a release may happen while a call holds it.
std::recursive_mutex& atspi_lock() {
  static std::recursive_mutex m;
  return m;
}

// A GObject reference, released under the lock.
template <class T>
struct AtspiRef {
  T* p = nullptr;
  AtspiRef() = default;
  explicit AtspiRef(T* raw) : p(raw) {}
  AtspiRef(const AtspiRef&) = delete;
  AtspiRef& operator=(const AtspiRef&) = delete;
  AtspiRef(AtspiRef&& o) noexcept : p(std::exchange(o.p, nullptr)) {}
  ~AtspiRef() {
    if (p == nullptr) return;
    std::lock_guard lock(atspi_lock());
    g_object_unref(p);
  }
};

constexpr int kAtspiAddressTimeoutMs = 1000;

// The accessibility bus's address: AT_SPI_BUS_ADDRESS (unless it is the one we exported for
// libatspi ourselves), else what the session bus's org.a11y.Bus answers; none when neither
// gives one.
std::optional<std::string> atspi_bus_address(const std::string& exported) {
  const char* env = std::getenv("AT_SPI_BUS_ADDRESS");
  if (env != nullptr && *env != '\0' && env != exported) return std::string(env);
  GError* error = nullptr;
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (session == nullptr) {
    if (error != nullptr) g_error_free(error);
    return std::nullopt;
  }
  GVariant* reply =
      g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                                  G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kAtspiAddressTimeoutMs, nullptr, &error);
  g_object_unref(session);
  if (reply == nullptr) {
    if (error != nullptr) g_error_free(error);
    return std::nullopt;
  }
  const gchar* address = nullptr;
  g_variant_get(reply, "(&s)", &address);
  std::optional<std::string> out;
  if (address != nullptr && *address != '\0') out = std::string(address);
  g_variant_unref(reply);
  return out;
}

// A D-Bus address value with its %XX escapes undone.
std::string atspi_unescape(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 2 < value.size()) {
      out += static_cast<char>(std::strtol(std::string(value.substr(i + 1, 2)).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += value[i];
    }
  }
  return out;
}

// Whether a Unix socket of one address entry ("unix:path=..." or "unix:abstract=...") takes a
// connection; entries of other transports count as reachable (libdbus tries them itself).
bool atspi_entry_reachable(std::string_view entry) {
  if (!entry.starts_with("unix:")) return true;
  std::string path;
  bool abstract = false;
  for (std::string_view rest = entry.substr(5); !rest.empty();) {
    const std::size_t comma = rest.find(',');
    const std::string_view pair = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (pair.starts_with("path=")) path = atspi_unescape(pair.substr(5));
    if (pair.starts_with("abstract=")) {
      path = atspi_unescape(pair.substr(9));
      abstract = true;
    }
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::size_t offset = abstract ? 1 : 0;
  if (path.empty() || path.size() + offset >= sizeof addr.sun_path) return !path.empty();
  std::memcpy(addr.sun_path + offset, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), length) == 0;
  ::close(fd);
  return ok;
}

bool atspi_address_reachable(std::string_view address) {
  for (std::string_view rest = address; !rest.empty();) {
    const std::size_t semi = rest.find(';');
    if (atspi_entry_reachable(rest.substr(0, semi))) return true;
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
  }
  return false;
}

// libatspi's connection. Guarded by atspi_lock().
struct AtspiBusState {
  bool started = false;  // atspi_init succeeded
  std::string address;   // the address it was started on
  std::string exported;  // the AT_SPI_BUS_ADDRESS we set for libatspi
};
AtspiBusState& atspi_bus_state() {
  static AtspiBusState state;
  return state;
}

// Checks the accessibility bus and starts libatspi on it the first time; an error when it
// cannot be reached, or when it is no longer the bus libatspi was started on, with libatspi
// left untouched so that none of its calls meets a missing bus.
base::Status atspi_bus_ready_locked() {
  AtspiBusState& state = atspi_bus_state();
  const std::optional<std::string> address = atspi_bus_address(state.exported);
  if (!address || !atspi_address_reachable(*address)) {
    return base::fail("accessibility unavailable: the accessibility bus could not be reached");
  }
  if (state.started) {
    if (state.address == *address) return {};
    return base::fail("accessibility unavailable: the accessibility bus was restarted; read again after a restart");
  }
  // libatspi reads the address we checked, not one of its own finding.
  setenv("AT_SPI_BUS_ADDRESS", address->c_str(), 1);
  state.exported = *address;
  if (atspi_init() > 1) {
    (void)atspi_exit();  // a half-started libatspi would end the process at its next call
    return base::fail("accessibility unavailable: the accessibility bus could not be reached");
  }
  state.started = true;
  state.address = *address;
  return {};
}

std::string atspi_take_error(GError* error) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : "AT-SPI call failed";
  if (error != nullptr) g_error_free(error);
  return text;
}

std::string atspi_take_string(gchar* s) {
  std::string out = s != nullptr ? s : "";
  g_free(s);
  return out;
}

// The one mapping table: roles to control types.
ControlType atspi_control_type(AtspiRole role) {
  switch (role) {
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC: return ControlType::Text;
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT: return ControlType::Edit;
    case ATSPI_ROLE_DOCUMENT_FRAME:
    case ATSPI_ROLE_DOCUMENT_WEB:
    case ATSPI_ROLE_DOCUMENT_TEXT: return ControlType::Document;
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_BOX: return ControlType::List;
    case ATSPI_ROLE_LIST_ITEM: return ControlType::ListItem;
    case ATSPI_ROLE_TABLE_CELL: return ControlType::DataItem;
    case ATSPI_ROLE_PAGE_TAB: return ControlType::TabItem;
    case ATSPI_ROLE_PAGE_TAB_LIST: return ControlType::Tab;
    case ATSPI_ROLE_LINK: return ControlType::Hyperlink;
    case ATSPI_ROLE_HEADING: return ControlType::Header;
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_SCROLL_PANE:
    case ATSPI_ROLE_VIEWPORT: return ControlType::Pane;
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG: return ControlType::Window;
    case ATSPI_ROLE_MENU: return ControlType::Menu;
    case ATSPI_ROLE_MENU_BAR: return ControlType::MenuBar;
    case ATSPI_ROLE_MENU_ITEM: return ControlType::MenuItem;
    case ATSPI_ROLE_TOOL_BAR: return ControlType::ToolBar;
    case ATSPI_ROLE_TOOL_TIP: return ControlType::ToolTip;
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON: return ControlType::Button;
    case ATSPI_ROLE_COMBO_BOX: return ControlType::ComboBox;
    case ATSPI_ROLE_TREE:
    case ATSPI_ROLE_TREE_TABLE: return ControlType::Tree;
    case ATSPI_ROLE_TABLE: return ControlType::DataGrid;
    default: return ControlType::Custom;
  }
}

class AtspiElement;
using AtspiElementRef = std::shared_ptr<AtspiElement>;

// A span [start, end) of an element's text, in characters. Its offsets belong to the thread
// that uses the range (ranges are not shared); its libatspi calls hold atspi_lock().
class AtspiTextSpan final : public TextRange {
 public:
  AtspiTextSpan(AtspiText* text, std::int32_t start, std::int32_t end)
      : text_(static_cast<AtspiText*>(g_object_ref(text))), start_(start), end_(end) {}
  base::Result<std::string> text(std::int32_t max_length) override {
    std::lock_guard lock(atspi_lock());
    GError* error = nullptr;
    const std::int32_t end = max_length >= 0 ? std::min(end_, start_ + max_length) : end_;
    gchar* s = atspi_text_get_text(text_.p, start_, end, &error);
    if (error != nullptr) return base::fail(atspi_take_error(error));
    std::string out = atspi_take_string(s);
    out.resize(base::truncate_utf8(out, kAtspiMaxTextBytes).size());
    return out;
  }
  base::Result<std::int32_t> compare_endpoints(TextEndpoint own, const TextRange& other, TextEndpoint theirs) override {
    const auto& o = static_cast<const AtspiTextSpan&>(other);
    return endpoint(own) - o.endpoint(theirs);
  }
  base::Status move_endpoint_by_range(TextEndpoint own, const TextRange& other, TextEndpoint theirs) override {
    const std::int32_t to = static_cast<const AtspiTextSpan&>(other).endpoint(theirs);
    (own == TextEndpoint::Start ? start_ : end_) = to;
    if (start_ > end_) (own == TextEndpoint::Start ? end_ : start_) = to;
    return {};
  }
  base::Result<std::unique_ptr<TextRange>> clone() const override {
    return std::unique_ptr<TextRange>(std::make_unique<AtspiTextSpan>(text_.p, start_, end_));
  }
  base::Result<std::vector<double>> bounding_rectangles() override {
    std::lock_guard lock(atspi_lock());
    GError* error = nullptr;
    AtspiRect* r = atspi_text_get_range_extents(text_.p, start_, end_, ATSPI_COORD_TYPE_SCREEN, &error);
    if (error != nullptr) return base::fail(atspi_take_error(error));
    std::vector<double> out;
    if (r != nullptr && r->width > 0 && r->height > 0)
      out = {double(r->x), double(r->y), double(r->width), double(r->height)};
    g_free(r);
    return out;
  }
  std::int32_t endpoint(TextEndpoint e) const { return e == TextEndpoint::Start ? start_ : end_; }

 private:
  AtspiRef<AtspiText> text_;
  std::int32_t start_;
  std::int32_t end_;
};

// An element's Text interface as its TextPattern; immutable, its calls hold atspi_lock().
class AtspiTextPattern final : public TextPattern {
 public:
  explicit AtspiTextPattern(AtspiText* text) : text_(text) {}
  base::Result<TextRanges> visible_ranges() override {
    TextRanges out;
    out.push_back(VTRY(document_range()));
    return out;
  }
  base::Result<std::unique_ptr<TextRange>> document_range() override {
    std::lock_guard lock(atspi_lock());
    GError* error = nullptr;
    const gint count = atspi_text_get_character_count(text_.p, &error);
    if (error != nullptr) return base::fail(atspi_take_error(error));
    return std::unique_ptr<TextRange>(std::make_unique<AtspiTextSpan>(text_.p, 0, count));
  }
  base::Result<TextRanges> selection() override {
    std::lock_guard lock(atspi_lock());
    GError* error = nullptr;
    const gint n = atspi_text_get_n_selections(text_.p, &error);
    if (error != nullptr) return base::fail(atspi_take_error(error));
    TextRanges out;
    for (gint i = 0; i < n; ++i) {
      ::AtspiRange* r = atspi_text_get_selection(text_.p, i, &error);
      if (error != nullptr) return base::fail(atspi_take_error(error));
      if (r != nullptr) out.push_back(std::make_unique<AtspiTextSpan>(text_.p, r->start_offset, r->end_offset));
      g_free(r);
    }
    return out;
  }
  base::Result<std::unique_ptr<TextRange>> range_from_point(ScreenPoint point) override {
    std::lock_guard lock(atspi_lock());
    GError* error = nullptr;
    const gint offset = atspi_text_get_offset_at_point(text_.p, point.x, point.y, ATSPI_COORD_TYPE_SCREEN, &error);
    if (error != nullptr) return base::fail(atspi_take_error(error));
    if (offset < 0) return base::fail("no text at that point");
    return std::unique_ptr<TextRange>(std::make_unique<AtspiTextSpan>(text_.p, offset, offset));
  }

 private:
  AtspiRef<AtspiText> text_;
};

// One accessible; immutable after construction, its calls hold atspi_lock().
class AtspiElement final : public Element {
 public:
  AtspiElement(AtspiAccessible* accessible, WindowId window) : accessible_(accessible), window_(window) {}
  AtspiAccessible* raw() const { return accessible_.p; }

  base::Result<PropertyValue> cached(Property property) const override { return read(property); }
  base::Result<PropertyValue> current(Property property) override { return read(property); }
  base::Result<TextPatternRef> cached_text_pattern() const override { return pattern(); }
  base::Result<TextPatternRef> current_text_pattern() override { return pattern(); }

  base::Result<PropertyValue> read(Property property) const {
    std::lock_guard lock(atspi_lock());
    GError* error = nullptr;
    switch (property) {
      case Property::ControlType: {
        const AtspiRole role = atspi_accessible_get_role(accessible_.p, &error);
        if (error != nullptr) return base::fail(atspi_take_error(error));
        return PropertyValue(static_cast<std::int32_t>(atspi_control_type(role)));
      }
      case Property::Name: {
        gchar* name = atspi_accessible_get_name(accessible_.p, &error);
        if (error != nullptr) return base::fail(atspi_take_error(error));
        return PropertyValue(atspi_take_string(name));
      }
      case Property::HasKeyboardFocus: return PropertyValue(has_state(ATSPI_STATE_FOCUSED));
      case Property::IsOffscreen: return PropertyValue(!has_state(ATSPI_STATE_SHOWING));
      case Property::IsPassword: {
        const AtspiRole role = atspi_accessible_get_role(accessible_.p, &error);
        if (error != nullptr) return base::fail(atspi_take_error(error));
        return PropertyValue(role == ATSPI_ROLE_PASSWORD_TEXT);
      }
      case Property::BoundingRectangle: return extents();
      case Property::NativeWindow: return window_ != kNoWindow ? PropertyValue(window_) : PropertyValue();
      case Property::Value: return value();
    }
    return PropertyValue();
  }

 private:
  bool has_state(AtspiStateType state) const {
    AtspiStateSet* set = atspi_accessible_get_state_set(accessible_.p);
    if (set == nullptr) return false;
    const bool has = atspi_state_set_contains(set, state) != 0;
    g_object_unref(set);
    return has;
  }
  base::Result<PropertyValue> extents() const {
    AtspiRef<AtspiComponent> component(atspi_accessible_get_component_iface(accessible_.p));
    if (component.p == nullptr) return PropertyValue();
    GError* error = nullptr;
    AtspiRect* r = atspi_component_get_extents(component.p, ATSPI_COORD_TYPE_SCREEN, &error);
    if (error != nullptr) return base::fail(atspi_take_error(error));
    const ScreenRect rect{r->x, r->y, r->x + r->width, r->y + r->height};
    g_free(r);
    return PropertyValue(rect);
  }
  // An editable field's text is its value; other elements have none.
  base::Result<PropertyValue> value() const {
    if (!has_state(ATSPI_STATE_EDITABLE)) return PropertyValue();
    AtspiRef<AtspiText> text(atspi_accessible_get_text_iface(accessible_.p));
    if (text.p == nullptr) return PropertyValue();
    GError* error = nullptr;
    gchar* s = atspi_text_get_text(text.p, 0, -1, &error);
    if (error != nullptr) return base::fail(atspi_take_error(error));
    std::string out = atspi_take_string(s);
    out.resize(base::truncate_utf8(out, kAtspiMaxTextBytes).size());
    return PropertyValue(std::move(out));
  }
  base::Result<TextPatternRef> pattern() const {
    std::lock_guard lock(atspi_lock());
    AtspiText* text = atspi_accessible_get_text_iface(accessible_.p);
    if (text == nullptr) return TextPatternRef();
    return TextPatternRef(std::make_shared<AtspiTextPattern>(text));
  }

  AtspiRef<AtspiAccessible> accessible_;
  WindowId window_;  // the top-level window, for the frame element only
};

AtspiElementRef atspi_wrap(AtspiAccessible* accessible, WindowId window = kNoWindow) {
  return std::make_shared<AtspiElement>(accessible, window);
}

// Children of an element, under the lock.
std::vector<AtspiAccessible*> atspi_children_locked(AtspiAccessible* parent) {
  std::vector<AtspiAccessible*> out;
  GError* error = nullptr;
  const gint n = atspi_accessible_get_child_count(parent, &error);
  if (error != nullptr) {
    g_error_free(error);
    return out;
  }
  for (gint i = 0; i < n; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(parent, i, &error);
    if (error != nullptr) {
      g_error_free(error);
      error = nullptr;
      continue;
    }
    if (child != nullptr) out.push_back(child);
  }
  return out;
}

// Steps through children and parents; stateless (each call holds atspi_lock()).
class AtspiWalker final : public TreeWalker {
 public:
  base::Result<std::optional<ElementRef>> first_child(const ElementRef& element, const CacheRequest*) override {
    auto* e = static_cast<AtspiElement*>(element.get());
    std::lock_guard lock(atspi_lock());
    GError* error = nullptr;
    const gint n = atspi_accessible_get_child_count(e->raw(), &error);
    if (error != nullptr) return base::fail(atspi_take_error(error));
    if (n <= 0) return std::optional<ElementRef>();
    AtspiAccessible* child = atspi_accessible_get_child_at_index(e->raw(), 0, &error);
    if (error != nullptr) return base::fail(atspi_take_error(error));
    if (child == nullptr) return std::optional<ElementRef>();
    return std::optional<ElementRef>(atspi_wrap(child));
  }
  base::Result<std::optional<ElementRef>> next_sibling(const ElementRef& element, const CacheRequest*) override {
    auto* e = static_cast<AtspiElement*>(element.get());
    std::lock_guard lock(atspi_lock());
    GError* error = nullptr;
    const gint index = atspi_accessible_get_index_in_parent(e->raw(), &error);
    if (error != nullptr) return base::fail(atspi_take_error(error));
    AtspiRef<AtspiAccessible> parent(atspi_accessible_get_parent(e->raw(), &error));
    if (error != nullptr) return base::fail(atspi_take_error(error));
    if (parent.p == nullptr || index < 0) return std::optional<ElementRef>();
    const gint n = atspi_accessible_get_child_count(parent.p, &error);
    if (error != nullptr) return base::fail(atspi_take_error(error));
    if (index + 1 >= n) return std::optional<ElementRef>();
    AtspiAccessible* next = atspi_accessible_get_child_at_index(parent.p, index + 1, &error);
    if (error != nullptr) return base::fail(atspi_take_error(error));
    if (next == nullptr) return std::optional<ElementRef>();
    return std::optional<ElementRef>(atspi_wrap(next));
  }
  base::Result<std::optional<ElementRef>> parent(const ElementRef& element, const CacheRequest*) override {
    auto* e = static_cast<AtspiElement*>(element.get());
    std::lock_guard lock(atspi_lock());
    GError* error = nullptr;
    AtspiAccessible* parent = atspi_accessible_get_parent(e->raw(), &error);
    if (error != nullptr) return base::fail(atspi_take_error(error));
    if (parent == nullptr) return std::optional<ElementRef>();
    AtspiRole role = atspi_accessible_get_role(parent, &error);
    if (error != nullptr) g_error_free(error);
    if (role == ATSPI_ROLE_APPLICATION || role == ATSPI_ROLE_DESKTOP_FRAME) {
      g_object_unref(parent);
      return std::optional<ElementRef>();
    }
    return std::optional<ElementRef>(atspi_wrap(parent));
  }
};

bool atspi_matches(const AtspiElement& element, const Condition& condition) {
  switch (condition.kind) {
    case Condition::Kind::True: return true;
    case Condition::Kind::Property: {
      const auto value = element.read(condition.property);
      return value && *value == condition.value;
    }
    case Condition::Kind::And:
      return std::all_of(condition.all.begin(), condition.all.end(),
                         [&](const Condition& c) { return atspi_matches(element, c); });
  }
  return false;
}

// One instance: the desktop for windows, nothing else of its own; every libatspi call it makes
// holds atspi_lock(), and the desktop port guards itself.
class AtspiTree final : public AccessibilityTree {
 public:
  explicit AtspiTree(DesktopPort& desktop) : desktop_(desktop) {}

  base::Result<ElementRef> element_from_window(WindowId window) override {
    const auto pid = desktop_.window_process_id(window);
    if (!pid) return base::fail("the window's process is unknown");
    const auto title = desktop_.window_title(window);
    std::lock_guard lock(atspi_lock());
    VTRY(atspi_bus_ready_locked());
    AtspiRef<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (desktop.p == nullptr) return base::fail("no accessibility desktop");
    AtspiAccessible* chosen = nullptr;
    for (AtspiAccessible* app : atspi_children_locked(desktop.p)) {
      GError* error = nullptr;
      const guint app_pid = atspi_accessible_get_process_id(app, &error);
      if (error != nullptr) g_error_free(error);
      if (error == nullptr && app_pid == *pid && chosen == nullptr)
        chosen = pick_frame_locked(app, title ? *title : "");
      g_object_unref(app);
    }
    if (chosen == nullptr) return base::fail("no accessible frame for the window");
    return ElementRef(atspi_wrap(chosen, window));
  }

  base::Result<ElementRef> focused_element() override {
    const auto window = desktop_.foreground_window();
    if (!window) return base::fail("no focused element");
    auto root = VTRY(element_from_window(*window));
    const Condition focused = Condition::equals(Property::HasKeyboardFocus, true);
    auto found = VTRY(find_first(root, TreeScope::Descendants, focused, nullptr));
    if (!found) return base::fail("no focused element");
    return *found;
  }
  base::Result<std::unique_ptr<TreeWalker>> content_view_walker() override {
    return std::unique_ptr<TreeWalker>(std::make_unique<AtspiWalker>());
  }
  base::Result<std::unique_ptr<TreeWalker>> control_view_walker() override {
    return std::unique_ptr<TreeWalker>(std::make_unique<AtspiWalker>());
  }
  base::Result<CacheRequest> cache_request(std::vector<Property> properties) override {
    return CacheRequest{std::move(properties), false};
  }
  base::Result<std::vector<ElementRef>> find_all(const ElementRef& from, TreeScope scope, const Condition& condition,
                                                 const CacheRequest*) override {
    return search(from, scope, condition, false);
  }
  base::Result<std::optional<ElementRef>> find_first(const ElementRef& from, TreeScope scope,
                                                     const Condition& condition, const CacheRequest*) override {
    auto all = VTRY(search(from, scope, condition, true));
    if (all.empty()) return std::optional<ElementRef>();
    return std::optional<ElementRef>(all.front());
  }
  base::Status set_transaction_timeout(std::chrono::milliseconds timeout) override {
    std::lock_guard lock(atspi_lock());
    atspi_set_timeout(static_cast<gint>(timeout.count()), static_cast<gint>(timeout.count()));
    return {};
  }
  base::Result<AccessibleRef> accessible_object_from_window(WindowId) override {
    return base::fail("the accessible-object model is not offered on this desktop");
  }

 private:
  // The application's frame named by the title, else its active one, else its first.
  static AtspiAccessible* pick_frame_locked(AtspiAccessible* app, const std::string& title) {
    AtspiAccessible* by_title = nullptr;
    AtspiAccessible* active = nullptr;
    AtspiAccessible* first = nullptr;
    for (AtspiAccessible* frame : atspi_children_locked(app)) {
      GError* error = nullptr;
      const std::string name = atspi_take_string(atspi_accessible_get_name(frame, &error));
      if (error != nullptr) g_error_free(error);
      AtspiStateSet* set = atspi_accessible_get_state_set(frame);
      const bool is_active = set != nullptr && atspi_state_set_contains(set, ATSPI_STATE_ACTIVE) != 0;
      if (set != nullptr) g_object_unref(set);
      AtspiAccessible** slot = !title.empty() && name == title ? &by_title : is_active ? &active : &first;
      if (*slot == nullptr) {
        *slot = frame;
      } else {
        g_object_unref(frame);
      }
    }
    AtspiAccessible* chosen = by_title != nullptr ? by_title : active != nullptr ? active : first;
    for (AtspiAccessible* other : {by_title, active, first}) {
      if (other != nullptr && other != chosen) g_object_unref(other);
    }
    return chosen;
  }

  base::Result<std::vector<ElementRef>> search(const ElementRef& from, TreeScope scope, const Condition& condition,
                                               bool first_only) {
    std::vector<ElementRef> out;
    auto* root = static_cast<AtspiElement*>(from.get());
    const auto wanted = static_cast<std::int32_t>(scope);
    if ((wanted & static_cast<std::int32_t>(TreeScope::Element)) != 0 && atspi_matches(*root, condition)) {
      out.push_back(from);
      if (first_only) return out;
    }
    const bool deep = (wanted & static_cast<std::int32_t>(TreeScope::Descendants)) != 0;
    std::deque<AtspiElementRef> queue;
    {
      std::lock_guard lock(atspi_lock());
      for (AtspiAccessible* child : atspi_children_locked(root->raw())) queue.push_back(atspi_wrap(child));
    }
    std::size_t visited = 0;
    while (!queue.empty() && visited < kAtspiSearchCap) {
      AtspiElementRef element = std::move(queue.front());
      queue.pop_front();
      ++visited;
      if (atspi_matches(*element, condition)) {
        out.push_back(element);
        if (first_only) return out;
      }
      if (!deep) continue;
      std::lock_guard lock(atspi_lock());
      for (AtspiAccessible* child : atspi_children_locked(element->raw())) queue.push_back(atspi_wrap(child));
    }
    return out;
  }

  DesktopPort& desktop_;
};

class AtspiService final : public AccessibilityService {
 public:
  explicit AtspiService(DesktopPort& desktop) : desktop_(desktop) {}
  base::Result<std::shared_ptr<AccessibilityTree>> create_instance() override {
    std::lock_guard lock(atspi_lock());
    VTRY(atspi_bus_ready_locked());
    AtspiRef<AtspiAccessible> desktop(atspi_get_desktop(0));
    GError* error = nullptr;
    if (desktop.p != nullptr) atspi_accessible_get_child_count(desktop.p, &error);
    if (desktop.p == nullptr || error != nullptr) {
      return base::fail("the accessibility bus does not answer: " + atspi_take_error(error));
    }
    return std::shared_ptr<AccessibilityTree>(std::make_shared<AtspiTree>(desktop_));
  }
  base::Status ready() override {
    std::lock_guard lock(atspi_lock());
    return atspi_bus_ready_locked();
  }

 private:
  DesktopPort& desktop_;  // outlives the service
};

}  // namespace

std::unique_ptr<AccessibilityService> open_atspi_service(DesktopPort& desktop) {
  return std::make_unique<AtspiService>(desktop);
}

}  // namespace vantlecor::platform

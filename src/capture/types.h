// The vocabulary every part of the screen capture shares: what one capture returns, why a
// capture was skipped, the small enumerations that steer it, what an accessibility read
// returns, what a privacy gate looks at, and the cursor-field markers that show a model where
// the user's caret is. Plain values; no state.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/accessibility_tree.h"
#include "platform/desktop_port.h"
#include "platform/window_grab.h"

namespace vantlecor::capture {

// The identity of one top-level window.
struct ForegroundWindowInfo {
  std::string app_name;  // image base name of the owning process, or "unknown"
  std::string title;     // at most 512 UTF-16 units, well-formed UTF-8
  platform::WindowId hwnd = platform::kNoWindow;
  bool operator==(const ForegroundWindowInfo&) const = default;
};

// The pixels of one window (platform/window_grab.h).
using WindowFrame = platform::WindowFrame;

// What secret redaction replaced, per kind, in the order of their JSON keys.
struct RedactionCounts {
  std::uint32_t cc = 0;
  std::uint32_t ssn = 0;
  std::uint32_t jwt = 0;
  std::uint32_t token = 0;
  std::uint32_t bearer = 0;
  std::uint32_t key = 0;
  std::uint32_t pw_fields = 0;
  std::uint32_t password = 0;
  std::uint32_t crypto = 0;
  std::uint32_t bank_id = 0;
  std::uint32_t gov_id = 0;
  bool operator==(const RedactionCounts&) const = default;
  // Adds `other` counter by counter, saturating at the largest 32-bit value.
  RedactionCounts& operator+=(const RedactionCounts& other);
};

// The skip reasons; the order of the variant is the order of their keys.
namespace skip {
struct PrivateBrowsing {
  std::string keyword;
  bool operator==(const PrivateBrowsing&) const = default;
};
struct PasswordFieldDetected {
  bool operator==(const PasswordFieldDetected&) const = default;
};
struct AuthDomain {
  std::string domain;
  bool operator==(const AuthDomain&) const = default;
};
struct OwnProcess {
  bool operator==(const OwnProcess&) const = default;
};
struct ExcludedApp {
  std::string app;
  bool operator==(const ExcludedApp&) const = default;
};
struct ExcludedDomain {
  std::string pattern;
  bool operator==(const ExcludedDomain&) const = default;
};
struct BrowserUrlUnresolved {
  std::string app;
  bool operator==(const BrowserUrlUnresolved&) const = default;
};
struct UiaUnavailable {
  bool operator==(const UiaUnavailable&) const = default;
};
struct TargetUnresponsive {
  std::uint64_t ms = 0;
  bool operator==(const TargetUnresponsive&) const = default;
};
struct Timeout {
  std::uint64_t elapsed_ms = 0;
  std::uint32_t nodes_visited = 0;
  bool operator==(const Timeout&) const = default;
};
struct ExtractionError {
  std::string message;
  bool operator==(const ExtractionError&) const = default;
};
}  // namespace skip

using CaptureSkipReason =
    std::variant<skip::PrivateBrowsing, skip::PasswordFieldDetected, skip::AuthDomain, skip::OwnProcess,
                 skip::ExcludedApp, skip::ExcludedDomain, skip::BrowserUrlUnresolved, skip::UiaUnavailable,
                 skip::TargetUnresponsive, skip::Timeout, skip::ExtractionError>;

// The text a reason renders as ("ExcludedApp (app: slack)") and its snake_case key.
std::string display(const CaptureSkipReason& reason);
std::string_view reason_key(const CaptureSkipReason& reason);

enum class CaptureDepth : std::uint8_t { Full, Skeleton };
enum class PasswordScanProfile : std::uint8_t { Ambient, Thorough };
enum class TextSource : std::uint8_t { A11y, Ocr };
enum class UrlSource : std::uint8_t { Cold, Miss };
enum class CaptureStrategy : std::uint8_t {
  TextPatternVisible,
  StepwiseWalk,
  WindowRoot,
  ChromiumGated,
  Ia2Text,
  Ia2Focused,
  BulkName,
  Webview2Document,
  QtGated,
  Skeleton,
};

std::string_view display(CaptureDepth depth);
std::string_view display(PasswordScanProfile profile);
std::string_view display(UrlSource source);
std::string_view text_name(TextSource source);
std::string_view text_name(CaptureStrategy strategy);

// The separate password-field scan's limits.
struct PasswordScanBudget {
  unsigned __int128 time_budget_ms = 0;  // compared with the elapsed whole milliseconds
  std::uint64_t element_cap = 0;
  std::uint32_t depth_cap = 0;
};
PasswordScanBudget password_scan_budget(PasswordScanProfile profile);

// One accessibility read.
struct UiaReadResult {
  std::string text;
  std::optional<std::string> page_skim;
  std::chrono::nanoseconds elapsed{0};
  std::uint32_t nodes = 0;
  std::uint32_t masked_fields = 0;
  bool timed_out = false;
  bool password_checked = false;
  CaptureStrategy strategy = CaptureStrategy::WindowRoot;
};

// Limits an accessibility read hands to the element walk.
struct WalkLimits {
  std::chrono::nanoseconds budget{0};
  std::uint32_t max_depth = 0;
  std::uint32_t max_nodes = 0;
};
inline constexpr WalkLimits kSkeletonWalkLimits{std::chrono::milliseconds(200), 3, 60};
inline constexpr WalkLimits kStepwiseWalkLimits{std::chrono::milliseconds(500), 30, 4294967295u};
// The clip rectangle of a walk when the window's own rectangle cannot be read.
inline constexpr platform::ScreenRect kWholePlane{-1073741824, -1073741824, 1073741823, 1073741823};

// The focused element's centre, taken for on-demand reads.
struct FocusProbe {
  bool has_centre = false;
  platform::ScreenPoint centre;
  bool probed = false;
};

// The OCR step of a capture still to run: the grabbed frame, the text read so far (before
// redaction; it stays in memory) and the record's redaction counts that are not that text's.
struct PendingOcr {
  std::shared_ptr<const WindowFrame> frame;
  std::string a11y_text;
  RedactionCounts other_counts;
};

// One capture's result.
struct ForegroundCapture {
  std::string app_name;
  std::string window_title;
  platform::WindowId hwnd = platform::kNoWindow;
  std::string text;
  TextSource text_source = TextSource::A11y;
  std::optional<std::string> url;
  std::optional<std::string> selection;
  bool selection_in_focused_field = true;
  std::optional<std::string> focused_field;
  std::optional<std::string> page_skim;
  std::shared_ptr<const WindowFrame> frame;  // kept for the caller when it asked for it
  RedactionCounts redaction_counts;
  std::uint64_t total_ms = 0;
  std::optional<PendingOcr> pending_ocr;  // the OCR step, when the caller finishes it later
};

struct CaptureSkipped {
  std::string app_name;
  std::string window_title;
  CaptureSkipReason reason;
  std::uint64_t elapsed_ms = 0;
};

struct CaptureFailed {
  base::Error error;
};

using CaptureOutcome = std::variant<ForegroundCapture, CaptureSkipped, CaptureFailed>;

// What a privacy gate looks at; every text is borrowed for one check.
struct CaptureGateContext {
  std::optional<std::string_view> page_text;
  std::optional<std::string_view> url;
  std::string_view app_name;
  std::string_view window_title;
  platform::ElementRef root;
  bool text_from_ocr = false;
  bool has_render_widget = false;
  bool chromium_gated = false;
  bool qt_window = false;
};

// One privacy gate: a reason to skip the capture, or none to let it through.
class CaptureGate {
 public:
  virtual ~CaptureGate() = default;
  virtual std::optional<CaptureSkipReason> check(const CaptureGateContext& context) = 0;
};
using CaptureGates = std::vector<std::unique_ptr<CaptureGate>>;

// Runs the gates in order; the first reason ends the run.
std::optional<CaptureSkipReason> run_gates(const CaptureGates& gates, const CaptureGateContext& context);

// The cursor-field markers ("⟪" is U+27EA, "⟫" U+27EB).
inline constexpr std::string_view kCursorFieldStart =
    "\u27EA"
    "CURSOR FIELD"
    "\u27EB";
inline constexpr std::string_view kCursorCaretNote = "(the cursor is exactly here)";
inline constexpr std::string_view kCursorFieldEnd =
    "\u27EA"
    "END CURSOR FIELD"
    "\u27EB";

// "⟪CURSOR FIELD⟫", a space, `inner`, a space and "⟪END CURSOR FIELD⟫".
std::string enclose_in_cursor_field(std::string_view inner);
// `text` with the marker block put in at the caret, counted in characters (past the end:
// at the end).
std::string mark_cursor_in_text(std::string_view text, std::size_t caret_offset);
// `text` with every "⟪" turned into "⟨" and every "⟫" into "⟩", so that in captured text
// the marker brackets come only from markers.
std::string neutralize_cursor_markers(std::string_view text);

}  // namespace vantlecor::capture

#include "capture/types.h"

#include <fmt/format.h>

#include <array>
#include <limits>

#include "base/text.h"

namespace vantlecor::capture {
namespace {

std::uint32_t types_saturating_add(std::uint32_t a, std::uint32_t b) {
  const std::uint64_t sum = std::uint64_t{a} + b;
  return sum > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(sum);
}

struct TypesDisplay {
  std::string operator()(const skip::PrivateBrowsing& r) const {
    return fmt::format("PrivateBrowsing (keyword: \"{}\")", r.keyword);
  }
  std::string operator()(const skip::PasswordFieldDetected&) const { return "PasswordFieldDetected"; }
  std::string operator()(const skip::AuthDomain& r) const { return fmt::format("AuthDomain (domain: {})", r.domain); }
  std::string operator()(const skip::OwnProcess&) const { return "OwnProcess"; }
  std::string operator()(const skip::ExcludedApp& r) const { return fmt::format("ExcludedApp (app: {})", r.app); }
  std::string operator()(const skip::ExcludedDomain& r) const {
    return fmt::format("ExcludedDomain (pattern: {})", r.pattern);
  }
  std::string operator()(const skip::BrowserUrlUnresolved& r) const {
    return fmt::format("BrowserUrlUnresolved (app: {}, fail-closed)", r.app);
  }
  std::string operator()(const skip::UiaUnavailable&) const { return "UiaUnavailable"; }
  std::string operator()(const skip::TargetUnresponsive& r) const {
    return fmt::format("TargetUnresponsive (UI thread not pumping within {}ms)", r.ms);
  }
  std::string operator()(const skip::Timeout& r) const {
    return fmt::format("Timeout (elapsed {}ms, nodes visited {})", r.elapsed_ms, r.nodes_visited);
  }
  std::string operator()(const skip::ExtractionError& r) const { return "ExtractionError: " + r.message; }
};

constexpr std::array<std::string_view, std::variant_size_v<CaptureSkipReason>> kTypesReasonKeys = {
    "private_browsing", "password_field",         "auth_domain",     "own_process",         "excluded_app",
    "excluded_domain",  "browser_url_unresolved", "uia_unavailable", "target_unresponsive", "timeout",
    "extraction_error"};

constexpr std::array<std::string_view, 10> kTypesStrategyNames = {
    "text-pattern-visible", "stepwise-walk", "window-root",       "chromium-gated", "ia2-text",
    "ia2-focused",          "bulk-name",     "webview2-document", "qt-gated",       "skeleton"};

}  // namespace

RedactionCounts& RedactionCounts::operator+=(const RedactionCounts& o) {
  cc = types_saturating_add(cc, o.cc);
  ssn = types_saturating_add(ssn, o.ssn);
  jwt = types_saturating_add(jwt, o.jwt);
  token = types_saturating_add(token, o.token);
  bearer = types_saturating_add(bearer, o.bearer);
  key = types_saturating_add(key, o.key);
  pw_fields = types_saturating_add(pw_fields, o.pw_fields);
  password = types_saturating_add(password, o.password);
  crypto = types_saturating_add(crypto, o.crypto);
  bank_id = types_saturating_add(bank_id, o.bank_id);
  gov_id = types_saturating_add(gov_id, o.gov_id);
  return *this;
}

std::string display(const CaptureSkipReason& reason) { return std::visit(TypesDisplay{}, reason); }
std::string_view reason_key(const CaptureSkipReason& reason) { return kTypesReasonKeys[reason.index()]; }

std::string_view display(CaptureDepth depth) { return depth == CaptureDepth::Full ? "Full" : "Skeleton"; }
std::string_view display(PasswordScanProfile profile) {
  return profile == PasswordScanProfile::Ambient ? "Ambient" : "Thorough";
}
std::string_view display(UrlSource source) { return source == UrlSource::Cold ? "Cold" : "Miss"; }
std::string_view text_name(TextSource source) { return source == TextSource::A11y ? "a11y" : "ocr"; }
std::string_view text_name(CaptureStrategy strategy) { return kTypesStrategyNames[static_cast<std::size_t>(strategy)]; }

PasswordScanBudget password_scan_budget(PasswordScanProfile profile) {
  if (profile == PasswordScanProfile::Ambient) return {200, 80, 8};
  return {4000, 6000, 24};
}

std::optional<CaptureSkipReason> run_gates(const CaptureGates& gates, const CaptureGateContext& context) {
  for (const auto& gate : gates) {
    if (auto reason = gate->check(context)) return reason;
  }
  return std::nullopt;
}

std::string mark_cursor_in_text(std::string_view text, std::size_t caret_offset) {
  const std::size_t split = base::first_chars(text, caret_offset).size();
  std::string out;
  out.reserve(text.size() + 80);
  out.append(text.substr(0, split));
  out += ' ';
  out += enclose_in_cursor_field(kCursorCaretNote);
  out += ' ';
  out.append(text.substr(split));
  return out;
}

std::string enclose_in_cursor_field(std::string_view inner) {
  std::string out;
  out.reserve(inner.size() + kCursorFieldStart.size() + kCursorFieldEnd.size() + 2);
  out += kCursorFieldStart;
  out += ' ';
  out += inner;
  out += ' ';
  out += kCursorFieldEnd;
  return out;
}

std::string neutralize_cursor_markers(std::string_view text) {
  // "⟪" and "⟫" are E2 9F AA and E2 9F AB; "⟨" and "⟩" are E2 9F A8 and E2 9F A9.
  std::string out(text);
  for (std::size_t i = 0; i + 2 < out.size(); ++i) {
    if (out[i] == '\xE2' && out[i + 1] == '\x9F' && (out[i + 2] == '\xAA' || out[i + 2] == '\xAB')) {
      out[i + 2] = static_cast<char>(static_cast<unsigned char>(out[i + 2]) - 2);
      i += 2;
    }
  }
  return out;
}

}  // namespace vantlecor::capture

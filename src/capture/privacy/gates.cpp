#include "capture/privacy/gates.h"

#include <array>

#include "base/text.h"
#include "capture/privacy/app_names.h"
#include "capture/privacy/auth_domain.h"
#include "capture/privacy/excluded_domain.h"

namespace vantlecor::capture::privacy {
namespace {

constexpr std::array<std::string_view, 4> kPrivateBrowsingKeywords = {"[InPrivate]", "Incognito", "Private Browsing",
                                                                      "Private Mode"};

}  // namespace

std::optional<CaptureSkipReason> OwnProcessGate::check(const CaptureGateContext& context) {
  if (is_own_process_name(context.app_name)) return skip::OwnProcess{};
  return std::nullopt;
}

std::optional<CaptureSkipReason> ForcedExcludedAppGate::check(const CaptureGateContext& context) {
  if (is_forced_excluded_app(context.app_name)) return skip::ExcludedApp{std::string(context.app_name)};
  return std::nullopt;
}

ExcludedAppGate::ExcludedAppGate(const std::vector<std::string>& excluded_apps)
    : normalized_(normalize_app_list(excluded_apps)) {}

std::optional<CaptureSkipReason> ExcludedAppGate::check(const CaptureGateContext& context) {
  if (in_normalized_app_list(normalized_, context.app_name)) return skip::ExcludedApp{std::string(context.app_name)};
  return std::nullopt;
}

std::optional<std::string_view> private_browsing_keyword(std::string_view window_title) {
  const std::string title = base::to_lower(window_title);
  for (std::string_view keyword : kPrivateBrowsingKeywords) {
    if (title.find(base::to_lower(keyword)) != std::string::npos) return keyword;
  }
  return std::nullopt;
}

std::optional<CaptureSkipReason> PrivateBrowsingGate::check(const CaptureGateContext& context) {
  if (auto keyword = private_browsing_keyword(context.window_title))
    return skip::PrivateBrowsing{std::string(*keyword)};
  return std::nullopt;
}

CaptureGates build_pre_check_gates(const config::PrivacyControlsConfig& privacy, const OwnSurfaces& own) {
  CaptureGates gates;
  gates.push_back(std::make_unique<OwnProcessGate>());
  gates.push_back(std::make_unique<OwnWebSurfaceGate>(own));
  gates.push_back(std::make_unique<ForcedExcludedAppGate>());
  gates.push_back(std::make_unique<ExcludedAppGate>(privacy.excluded_apps));
  gates.push_back(std::make_unique<ExcludedDomainGate>(privacy.excluded_domains));
  gates.push_back(std::make_unique<PrivateBrowsingGate>());
  return gates;
}

CaptureGates build_post_check_gates(const OwnSurfaces& own) {
  CaptureGates gates;
  gates.push_back(std::make_unique<SignInPageGate>(sign_in_rules()));
  gates.push_back(std::make_unique<OwnWebSurfaceGate>(own));
  return gates;
}

}  // namespace vantlecor::capture::privacy

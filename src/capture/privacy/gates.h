// The capture gates: the fixed list that decides, before a window is read, whether it may be
// captured at all, and the list that decides again once its text is final. Gates are built
// anew for each capture from the user's privacy settings and are used by one thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/privacy/own_web_surface.h"
#include "capture/types.h"
#include "config/config.h"

namespace vantlecor::capture::privacy {

class OwnProcessGate final : public CaptureGate {
 public:
  std::optional<CaptureSkipReason> check(const CaptureGateContext& context) override;
};

class ForcedExcludedAppGate final : public CaptureGate {
 public:
  std::optional<CaptureSkipReason> check(const CaptureGateContext& context) override;
};

class ExcludedAppGate final : public CaptureGate {
 public:
  explicit ExcludedAppGate(const std::vector<std::string>& excluded_apps);
  std::optional<CaptureSkipReason> check(const CaptureGateContext& context) override;

 private:
  std::vector<std::string> normalized_;  // immutable
};

class PrivateBrowsingGate final : public CaptureGate {
 public:
  std::optional<CaptureSkipReason> check(const CaptureGateContext& context) override;
};

// The private-browsing keyword a window title carries (compared without case), if any.
std::optional<std::string_view> private_browsing_keyword(std::string_view window_title);

// Own process, own web surface, always-excluded and user-excluded applications, excluded
// domains, private browsing; in that order.
CaptureGates build_pre_check_gates(const config::PrivacyControlsConfig& privacy, const OwnSurfaces& own = {});
// Sign-in page, then own web surface (now with the captured text).
CaptureGates build_post_check_gates(const OwnSurfaces& own = {});

}  // namespace vantlecor::capture::privacy

// Sign-in pages, which are never captured: a built-in list of the identity providers' sign-in
// hosts, domains and paths, its matcher, and the gate that skips a capture while the user is
// on one of them.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/types.h"

namespace vantlecor::capture::privacy {

struct AuthRule {
  enum class Kind { ExactHost, DomainAndSubdomains, HostAndPath };
  Kind kind = Kind::ExactHost;
  std::string host;     // the host, or the domain; lowercase
  std::string segment;  // the first path segment, for HostAndPath

  // "host", "*.domain" or "host/segment".
  std::string reported() const;
  bool matches(std::string_view lowered_host, std::string_view path) const;
};

// The identity providers' exact sign-in hosts, in order: the first eight rules of the sign-in
// list, and the names the gate looks for anywhere in a window title.
inline constexpr std::array<std::string_view, 8> kSignInHosts = {
    "accounts.google.com",  "appleid.apple.com", "login.live.com",   "login.microsoftonline.com",
    "login.salesforce.com", "login.yahoo.com",   "secure.login.gov", "signin.aws.amazon.com",
};

// The sign-in list, in the order it is tried.
std::vector<AuthRule> sign_in_rules();

// The first rule's reported text for an http(s) address, or none.
std::optional<std::string> auth_domain_match(std::string_view text, const std::vector<AuthRule>& rules);
// The first web address in `text` that auth_domain_match accepts.
std::optional<std::string> find_auth_url_in_text(std::string_view text, const std::vector<AuthRule>& rules);

// Skips a capture of a sign-in page: by the address, an address in the title, one of
// kSignInHosts named in the title (whatever rules the gate holds), or an address in text that
// OCR read.
class SignInPageGate final : public CaptureGate {
 public:
  explicit SignInPageGate(std::vector<AuthRule> rules) : rules_(std::move(rules)) {}
  std::optional<CaptureSkipReason> check(const CaptureGateContext& context) override;

 private:
  std::vector<AuthRule> rules_;  // immutable
};

}  // namespace vantlecor::capture::privacy

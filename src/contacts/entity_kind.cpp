#include "contacts/entity_kind.h"

#include <algorithm>
#include <array>

#include "base/text.h"

namespace vantlecor::contacts {
namespace {

// First labels of a domain that mailers put before the organisation's own domain.
constexpr std::array<std::string_view, 16> kMailerLabels = {
    "mail.",   "email.", "e.",         "m.",     "em.",     "eml.",  "news.",   "newsletter.",
    "digest.", "mkt.",   "marketing.", "promo.", "promos.", "info.", "alerts.", "notifications.",
};

// Local-part words of role and no-reply mailboxes; matched as substrings.
constexpr std::array<std::string_view, 38> kAutomatedLocalWords = {
    "noreply", "no-reply", "no_reply",  "donotreply", "do-not-reply",  "do_not_reply", "notifications", "notification",
    "alerts",  "alert",    "bounces",   "bounce",     "mailer-daemon", "postmaster",   "newsletter",    "marketing",
    "updates", "billing",  "receipts",  "support",    "help",          "info",         "hello",         "hi",
    "contact", "team",     "admin",     "service",    "store",         "orders",       "shipping",      "tracking",
    "news",    "digest",   "automated", "auto",       "system",        "sysadmin",
};

// Sending domains of bulk and transactional mail services. A leading dot matches only
// subdomains of the service; the last service domain has none, so its bare domain counts.
constexpr std::array<std::string_view, 22> kBulkDomainFragments = {
    ".mcsv.net",      ".sendgrid.net", ".mandrillapp.com",  ".sparkpostmail.com",    ".cmail19.com",
    ".cmail20.com",   ".mailgun.org",  ".shopifyemail.com", ".braintreegateway.com", ".intuit.com",
    ".paypal.com",    ".stripe.com",   ".linkedin.com",     ".indeed.com",           ".eventbrite.com",
    ".meetup.com",    ".zoom.us",      ".calendly.com",     "amazonses.com",         "customeremail.",
    "transactional.", "messaging-",
};

bool contains_any(std::string_view text, std::span<const std::string_view> needles) {
  return std::ranges::any_of(needles, [&](std::string_view n) { return text.find(n) != std::string_view::npos; });
}

std::optional<std::string_view> mailer_label_of(std::string_view domain) {
  for (std::string_view label : kMailerLabels)
    if (domain.starts_with(label)) return label;
  return std::nullopt;
}

bool is_address_alias_kind(std::string_view kind) {
  return kind == "Email" || kind == "email" || kind == "DisplayName" || kind == "display_name";
}

bool is_display_name_kind(std::string_view kind) { return kind == "DisplayName" || kind == "display_name"; }

}  // namespace

std::string_view entity_kind_text(EntityKind kind) {
  switch (kind) {
    case EntityKind::Person: return "person";
    case EntityKind::Org: return "org";
    case EntityKind::Ghost: return "ghost";
  }
  return "person";
}

bool is_automated_sender(std::string_view address) {
  const std::string lower = base::ascii_lower(address);
  const std::size_t at = lower.find('@');
  if (at == std::string::npos) return false;
  const std::string_view local = std::string_view(lower).substr(0, at);
  const std::string_view domain = std::string_view(lower).substr(at + 1);
  return contains_any(local, kAutomatedLocalWords) || contains_any(domain, kBulkDomainFragments) ||
         mailer_label_of(domain).has_value();
}

std::optional<std::string> primary_domain(std::string_view address) {
  const std::string lower = base::ascii_lower(address);
  const std::size_t at = lower.find('@');
  if (at == std::string::npos) return std::nullopt;
  std::string_view domain = std::string_view(lower).substr(at + 1);
  if (auto label = mailer_label_of(domain)) domain.remove_prefix(label->size());
  return std::string(domain);
}

EntityKind effective_entity_kind(std::optional<std::string_view> canonical_name,
                                 std::optional<std::string_view> canonical_email, std::span<const AliasRef> aliases,
                                 std::optional<std::string_view> override_kind) {
  if (override_kind) {
    if (*override_kind == "person") return EntityKind::Person;
    if (*override_kind == "org") return EntityKind::Org;
    if (*override_kind == "ghost") return EntityKind::Ghost;
  }
  bool evidence = false;
  if (canonical_email) {
    if (is_automated_sender(*canonical_email)) return EntityKind::Org;
    evidence = true;
  }
  for (const AliasRef& alias : aliases) {
    if (!is_address_alias_kind(alias.alias_kind) || alias.alias_value.find('@') == std::string_view::npos) continue;
    if (is_automated_sender(alias.alias_value)) return EntityKind::Org;
    evidence = true;
  }
  if (evidence) return EntityKind::Person;
  const bool only_names =
      std::ranges::all_of(aliases, [](const AliasRef& a) { return is_display_name_kind(a.alias_kind); });
  if (only_names && canonical_name && !base::trim_unicode(*canonical_name).empty()) return EntityKind::Ghost;
  return EntityKind::Person;
}

}  // namespace vantlecor::contacts

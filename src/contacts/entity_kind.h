// Telling people apart from machines and organisations by their addresses and aliases:
// automated senders, an address's organisation domain, and an identity's entity kind.
// Pure functions over constant tables; safe from any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantlecor::contacts {

enum class EntityKind { Person, Org, Ghost };

// "person", "org" or "ghost".
std::string_view entity_kind_text(EntityKind kind);

// One alias of an identity as the alias table holds it.
struct AliasRef {
  std::string_view alias_kind;
  std::string_view alias_value;
};

// True for no-reply and role mailboxes and for mail sent through bulk-mail services.
bool is_automated_sender(std::string_view address);

// The domain after the first "@", without one leading mailer label ("mail.", "news.", ...);
// nothing when there is no "@".
std::optional<std::string> primary_domain(std::string_view address);

// The user's override ("person", "org", "ghost" exactly) wins; otherwise an automated
// address makes an organisation, any other reachable address a person, and a name alone
// a ghost.
EntityKind effective_entity_kind(std::optional<std::string_view> canonical_name,
                                 std::optional<std::string_view> canonical_email, std::span<const AliasRef> aliases,
                                 std::optional<std::string_view> override_kind);

}  // namespace vantlecor::contacts

// Entity hashes: the stable keys under which facts about a person or an organisation are
// filed (the subject and object keys of relationship triples), so that facts about one
// person from different sources meet under one key. Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace vantlecor::intelligence {

// For someone known by an e-mail address or another sender identifier: 32 lower-case hex
// digits of SHA-256("desktop:sender:" + the identifier trimmed, ASCII letters lower-cased).
std::string sender_entity_hash(std::string_view identifier);

// For a bare name that matched no identity: the same over "desktop:name:" + the name.
std::string name_entity_hash(std::string_view name);

}  // namespace vantlecor::intelligence

#include "token.h"

#include <gtest/gtest.h>

#include "platform/credential_store.h"
#include "support/memory_credential_store.h"

namespace vantlecor::bridge {
namespace {

const std::string kNoToken =
    "[vantlecor-mcp] no token resolved \xE2\x80\x94 every tool call will return the setup message instead of data";

struct Outcome {
  std::optional<std::string> token;
  std::vector<std::string> notes;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  os << "token=" << (o.token ? "'" + *o.token + "'" : "none");
  for (const auto& n : o.notes) os << "\n  " << n;
  return os;
}

Outcome resolve(const BridgeOptions& options, std::shared_ptr<platform::CredentialStore> store,
                std::optional<std::string> env) {
  Outcome out;
  TokenSources sources{
      [&] { return store; },
      [&](const char* name) { return std::string(name) == "VANTLECOR_MCP_TOKEN" ? env : std::nullopt; },
      [&](const std::string& line) { out.notes.push_back(line); }};
  if (Token t = resolve_token(options, sources)) out.token = *t;
  return out;
}

BridgeOptions client(std::string id, std::string service = "VantlecorDesktop") {
  BridgeOptions o;
  o.client = std::move(id);
  o.service = std::move(service);
  return o;
}

platform::SecretBytes bytes(std::string_view s) { return platform::SecretBytes(s.begin(), s.end()); }

TEST(ResolveToken, ReadsTheConnectionsStoredTokenOrSaysWhyNot) {
  auto store = std::make_shared<test::MemoryCredentialStore>();
  store->put("VantlecorDesktop", "mcp-token-abc", bytes("vtl_tok"));
  store->put("VantlecorDesktop", "mcp-token-spaced", bytes(" tok "));
  store->put("VantlecorDesktop", "mcp-token-empty", {});
  store->put("VantlecorDesktop", "mcp-token-latin1", bytes("t\xE9t"));
  store->put("VantlecorDesktop", "mcp-token-crlf", bytes("tok\r\nX-Other: 1"));
  store->put("X", "mcp-token-abc", bytes("from-x"));
  store->put("VantlecorDesktop", "mcp-token-", bytes("blank-id"));
  const std::string id503(503, 'c'), id504(504, 'c');
  store->put("VantlecorDesktop", "mcp-token-" + id503, bytes("long"));

  auto no_credential = [](std::string id, std::string error) {
    return "[vantlecor-mcp] no credential for client '" + id + "': " + error;
  };
  struct Case {
    BridgeOptions options;
    Outcome expected;
  } cases[] = {
      {client("abc"), {"vtl_tok", {}}},
      {client("spaced"), {" tok ", {}}},
      {client("abc", "X"), {"from-x", {}}},
      {client(""), {"blank-id", {}}},
      {client(id503), {"long", {}}},
      {client("missing"),
       {std::nullopt, {no_credential("missing", "No matching entry found in secure storage"), kNoToken}}},
      {client("empty"), {std::nullopt, {"[vantlecor-mcp] credential for client 'empty' is empty", kNoToken}}},
      {client("latin1"), {std::nullopt, {no_credential("latin1", "Data is not UTF-8 encoded"), kNoToken}}},
      {client("crlf"), {std::nullopt, {no_credential("crlf", "the stored token contains a line break"), kNoToken}}},
      {client("", "Other"), {std::nullopt, {no_credential("", "No matching entry found in secure storage"), kNoToken}}},
      {client(id504),
       {std::nullopt, {no_credential(id504, "Attribute 'user' is longer than platform limit of 513 chars"), kNoToken}}},
      {client("abc", std::string(32767 - 13, 's')),
       {std::nullopt,
        {no_credential("abc", "Attribute 'target' is longer than platform limit of 32767 chars"), kNoToken}}},
  };
  for (const auto& c : cases) {
    // The environment is never consulted once "--client" is given.
    EXPECT_EQ(resolve(c.options, store, "env-token"), c.expected) << *c.options.client;
  }
}

TEST(ResolveToken, StoreFailuresAreReportedAndNeverFallBack) {
  auto failing = std::make_shared<test::MemoryCredentialStore>();
  failing->fail(test::MemoryCredentialStore::Op::Get, "the keyring is locked");
  EXPECT_EQ(
      resolve(client("abc"), failing, "env-token"),
      (Outcome{
          std::nullopt,
          {"[vantlecor-mcp] no credential for client 'abc': Platform secure storage failure: the keyring is locked",
           kNoToken}}));
  auto unavailable = platform::make_unavailable_credential_store("no session bus");
  EXPECT_EQ(resolve(client("abc"), unavailable, std::nullopt),
            (Outcome{std::nullopt,
                     {"[vantlecor-mcp] no credential for client 'abc': Couldn't access platform secure storage: "
                      "no credential store is available: no session bus",
                      kNoToken}}));
}

TEST(ResolveToken, WithoutClientTheEnvironmentTokenIsTrimmed) {
  auto store = std::make_shared<test::MemoryCredentialStore>();
  struct Case {
    std::optional<std::string> env;
    Outcome expected;
  } cases[] = {
      {std::nullopt, {std::nullopt, {kNoToken}}},
      {"  abc\t", {"abc", {}}},
      {"a b", {"a b", {}}},
      {"", {std::nullopt, {kNoToken}}},
      {" \t\xC2\xA0\xE3\x80\x80", {std::nullopt, {kNoToken}}},
      {"\xFF"
       "abc",
       {std::nullopt, {kNoToken}}},
      {"ab\ncd",
       {std::nullopt, {"[vantlecor-mcp] VANTLECOR_MCP_TOKEN contains a line break and is not used", kNoToken}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resolve(BridgeOptions{}, store, c.env), c.expected) << c.env.value_or("<unset>");
  EXPECT_EQ(store->calls(test::MemoryCredentialStore::Op::Get), 0);
}

}  // namespace
}  // namespace vantlecor::bridge

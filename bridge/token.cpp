#include "token.h"

#include "base/text.h"
#include "platform/credential_store.h"

namespace vantlecor::bridge {
namespace {

constexpr std::size_t kAccountLimit = 513;
constexpr std::size_t kTargetLimit = 32767;

std::string too_long(std::string_view attribute, std::size_t limit) {
  return fmt::format("Attribute '{}' is longer than platform limit of {} chars", attribute, limit);
}

bool has_line_break(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The stored secret as text, or the reason it can't be had.
std::variant<std::string, std::string> read_secret(const BridgeOptions& options, const TokenSources& sources) {
  using R = std::variant<std::string, std::string>;
  const std::string account = "mcp-token-" + *options.client;
  if (account.size() > kAccountLimit) return R(std::in_place_index<1>, too_long("user", kAccountLimit));
  if (account.size() + 1 + options.service.size() > kTargetLimit)
    return R(std::in_place_index<1>, too_long("target", kTargetLimit));
  auto store = sources.open_store();
  auto got = store->get(options.service, account);
  if (!got) {
    const std::string prefix =
        store->available() ? "Platform secure storage failure: " : "Couldn't access platform secure storage: ";
    return R(std::in_place_index<1>, prefix + got.error().message);
  }
  if (!got->has_value()) return R(std::in_place_index<1>, "No matching entry found in secure storage");
  std::string text = platform::secret_to_text(**got);
  if (!base::is_valid_utf8(text)) return R(std::in_place_index<1>, "Data is not UTF-8 encoded");
  // A line break in the token would end the Authorization header early.
  if (has_line_break(text)) return R(std::in_place_index<1>, "the stored token contains a line break");
  return R(std::in_place_index<0>, std::move(text));
}

}  // namespace

Token resolve_token(const BridgeOptions& options, const TokenSources& sources) {
  Token token;
  if (options.client) {
    auto secret = read_secret(options, sources);
    if (secret.index() == 1) {
      sources.note(
          fmt::format("[vantlecor-mcp] no credential for client '{}': {}", *options.client, std::get<1>(secret)));
    } else if (std::get<0>(secret).empty()) {
      sources.note(fmt::format("[vantlecor-mcp] credential for client '{}' is empty", *options.client));
    } else {
      token = std::make_shared<const std::string>(std::move(std::get<0>(secret)));
    }
  } else if (auto value = sources.getenv("VANTLECOR_MCP_TOKEN"); value && base::is_valid_utf8(*value)) {
    std::string trimmed(base::trim_unicode(*value));
    if (has_line_break(trimmed)) {
      sources.note("[vantlecor-mcp] VANTLECOR_MCP_TOKEN contains a line break and is not used");
    } else if (!trimmed.empty()) {
      token = std::make_shared<const std::string>(std::move(trimmed));
    }
  }
  if (!token)
    sources.note(
        "[vantlecor-mcp] no token resolved \u2014 every tool call will return the setup message instead of data");
  return token;
}

}  // namespace vantlecor::bridge

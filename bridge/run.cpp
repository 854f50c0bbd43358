#include "run.h"

#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "base/text.h"
#include "forward.h"
#include "io.h"
#include "net/http_client.h"
#include "options.h"
#include "platform/credential_store.h"
#include "platform/paths.h"
#include "token.h"
#include "tools_cache.h"

namespace vantlecor::bridge {
namespace {

constexpr int kIn = STDIN_FILENO, kOut = STDOUT_FILENO, kErr = STDERR_FILENO;

void note(const std::string& line) { write_line(kErr, line); }

std::optional<std::string> getenv_text(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::shared_ptr<platform::CredentialStore> open_store() {
  auto root = platform::app_data_dir();
  if (!root) return platform::make_unavailable_credential_store(root.error().message);
  return platform::open_credential_store(*root);
}

base::Result<std::shared_ptr<net::HttpClient>> build_http_client() {
  net::HttpClientOptions options;
  options.connect_timeout = std::chrono::seconds(2);
  options.total_timeout = std::chrono::seconds(120);
  options.proxy = net::proxy_rules_from_environment();
  options.proxy_loopback = false;  // the vault endpoint on this machine is never reached via a proxy
  options.max_redirects = 10;
  options.allow_https = false;
  options.default_headers = {{"accept", "*/*"}};
  options.idle_connection_limit = std::chrono::seconds(90);
  return net::HttpClient::create(std::move(options));
}

void message_loop(const ForwardShared& shared, ReplySender& own_sender) {
  StdinLineReader reader(kIn);
  for (;;) {
    auto next = reader.read_next_line();
    if (auto* failure = std::get_if<StdinLineReader::Failure>(&next)) {
      note("[vantlecor-mcp] stdin failed: " + failure->text);
      return;
    }
    if (std::holds_alternative<StdinLineReader::EndOfInput>(next)) return;
    const std::string& line = std::get<std::string>(next);
    if (base::trim_unicode(line).empty()) continue;
    auto message = parse_json(line);
    if (!message) {
      note("[vantlecor-mcp] ignoring unparseable message: " + message.error().message);
      continue;
    }
    bridge_forward(shared, own_sender.clone(), std::move(*message));
  }
}

}  // namespace

int bridge_run(const std::vector<std::string>& args) {
  auto command = read_command_line(args);
  if (std::holds_alternative<ShowHelp>(command)) {
    write_line(kOut, kHelpText);
    return 0;
  }
  if (std::holds_alternative<ShowVersion>(command)) {
    write_line(kOut, kVersionText);
    return 0;
  }
  if (auto* usage = std::get_if<UsageError>(&command)) {
    write_line(kErr, "[vantlecor-mcp] " + usage->message + "\n\n" + kHelpText);
    return 2;
  }
  const BridgeOptions options = std::get<BridgeOptions>(std::move(command));

  Token token = resolve_token(options, TokenSources{open_store, getenv_text, note});

  auto client = build_http_client();
  if (!client) {
    note("[vantlecor-mcp] could not build HTTP client: " + client.error().message);
    return 1;
  }

  auto path = tools_cache_path();
  std::optional<Json> cached = path ? load_tools_cache(*path) : std::nullopt;
  auto cache = std::make_shared<ToolsCache>(std::move(path), std::move(cached));

  ForwardShared shared{*client, options.endpoint, token, cache, note};
  auto [sender, receiver] = make_reply_channel();
  std::thread writer(run_reply_writer, std::move(receiver), kOut);

  message_loop(shared, sender);

  // The channel closes once this sender and every exchange still in flight are done;
  // the writer then finishes the queue and returns.
  { ReplySender drop = std::move(sender); }
  writer.join();
  return 0;
}

}  // namespace vantlecor::bridge

#include "shell/http_facility.h"

#include <map>
#include <mutex>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "net/http_client.h"
#include "shell/capabilities.h"

namespace vantlecor::shell {

namespace {

constexpr std::string_view kCancelled = "Request cancelled";

std::string unknown_rid(std::uint64_t rid) { return fmt::format("unknown request id {}", rid); }

nlohmann::json headers_json(const std::vector<net::HttpHeader>& headers) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& h : headers) out.push_back(nlohmann::json::array({h.name, h.value}));
  return out;
}

base::Result<net::HttpRequest> read_client_config(const nlohmann::json& config) {
  if (!config.is_object()) return base::fail("invalid clientConfig: expected an object");
  net::HttpRequest request;
  auto method = config.find("method");
  if (method != config.end() && !method->is_null()) {
    if (!method->is_string()) return base::fail("invalid clientConfig: method must be a string");
    request.method = method->get<std::string>();
  }
  auto url = config.find("url");
  if (url == config.end() || !url->is_string()) return base::fail("invalid clientConfig: url must be a string");
  request.url = url->get<std::string>();
  auto headers = config.find("headers");
  if (headers != config.end() && !headers->is_null()) {
    if (!headers->is_array()) return base::fail("invalid clientConfig: headers must be a list of [name, value]");
    for (const auto& pair : *headers) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
        return base::fail("invalid clientConfig: headers must be a list of [name, value]");
      }
      request.headers.push_back({pair[0].get<std::string>(), pair[1].get<std::string>()});
    }
  }
  auto data = config.find("data");
  if (data != config.end() && !data->is_null()) {
    if (!data->is_string()) return base::fail("invalid clientConfig: data must be a string or null");
    request.body = data->get<std::string>();
  }
  return request;
}

}  // namespace

// The requests in flight or awaiting their body, by id.
struct HttpFacility::Requests {
  struct Entry {
    std::optional<base::Result<net::HttpResponse>> result;  // none while in flight
    std::optional<Responder> waiting;                       // a fetch_send awaiting the result
    bool cancelled = false;
  };
  std::mutex mutex;
  std::uint64_t next_id = 1;
  std::map<std::uint64_t, Entry> entries;

  // Under the lock: the entry of a request still usable, or the error to answer. A cancelled
  // request is forgotten once its cancellation has been told.
  base::Result<Entry*> live(std::uint64_t rid) {
    auto it = entries.find(rid);
    if (it == entries.end()) return base::fail(unknown_rid(rid));
    if (it->second.cancelled) {
      entries.erase(it);
      return base::fail(std::string(kCancelled));
    }
    return &it->second;
  }

  static Answer head_answer(std::uint64_t rid, const base::Result<net::HttpResponse>& result) {
    if (!result) return std::unexpected(result.error());
    const net::HttpResponse& r = *result;
    return nlohmann::json{{"status", r.status},
                          {"statusText", std::string(net::http_reason_phrase(r.status).value_or(""))},
                          {"url", r.url},
                          {"headers", headers_json(r.headers)},
                          {"rid", rid}};
  }

  // Runs on the client's transfer thread: stores the result and wakes a waiting fetch_send.
  void complete(std::uint64_t rid, base::Result<net::HttpResponse> result) {
    std::optional<Responder> waiting;
    Answer answer;
    {
      std::lock_guard lock(mutex);
      auto it = entries.find(rid);
      if (it == entries.end() || it->second.cancelled) return;
      if (!it->second.waiting) {
        it->second.result = std::move(result);
        return;
      }
      waiting.swap(it->second.waiting);
      answer = head_answer(rid, result);
      if (result)
        it->second.result = std::move(result);
      else
        entries.erase(it);  // a failed request has no body to read
    }
    waiting->answer(std::move(answer));
  }
};

base::Result<std::shared_ptr<HttpFacility>> HttpFacility::create_default() {
  auto scope = http_url_scope();
  return create({.scope = std::vector<net::UrlPattern>(scope.begin(), scope.end())});
}

base::Result<std::shared_ptr<HttpFacility>> HttpFacility::create(Options options) {
  net::HttpClientOptions client_options;
  client_options.proxy = net::proxy_rules_from_environment();
  client_options.max_body_bytes = options.max_body_bytes;
  // Every hop of a redirect stays inside the scope, not only the first address.
  client_options.redirect_check = [scope = options.scope](std::string_view url) {
    return net::require_url_in_scope(url, scope);
  };
  auto client = VTRY(net::HttpClient::create(std::move(client_options)));
  return std::shared_ptr<HttpFacility>(new HttpFacility(std::move(options), std::move(client)));
}

HttpFacility::HttpFacility(Options options, std::shared_ptr<net::HttpClient> client)
    : options_(std::move(options)), requests_(std::make_shared<Requests>()), client_(std::move(client)) {}

HttpFacility::~HttpFacility() = default;

void HttpFacility::fetch(const nlohmann::json& client_config, Responder responder) {
  auto request = read_client_config(client_config);
  if (!request) return responder.answer(std::unexpected(request.error()));
  if (auto allowed = net::require_url_in_scope(request->url, options_.scope); !allowed) {
    return responder.answer(std::unexpected(allowed.error()));
  }
  std::uint64_t rid = 0;
  {
    std::lock_guard lock(requests_->mutex);
    rid = requests_->next_id++;
    requests_->entries.emplace(rid, Requests::Entry{});
  }
  responder.answer(nlohmann::json(rid));
  // The callback holds only the request table, never the client.
  client_->send_async(std::move(*request), [requests = requests_, rid](base::Result<net::HttpResponse> result) {
    requests->complete(rid, std::move(result));
  });
}

void HttpFacility::fetch_send(std::uint64_t rid, Responder responder) {
  Answer answer;
  {
    std::lock_guard lock(requests_->mutex);
    auto entry = requests_->live(rid);
    if (!entry) return responder.answer(std::unexpected(entry.error()));
    if (!(*entry)->result) {
      if ((*entry)->waiting) return responder.answer(base::fail(fmt::format("request {} is already being sent", rid)));
      (*entry)->waiting.emplace(std::move(responder));
      return;
    }
    answer = Requests::head_answer(rid, *(*entry)->result);
    if (!answer) requests_->entries.erase(rid);
  }
  responder.answer(std::move(answer));
}

void HttpFacility::fetch_read_body(std::uint64_t rid, Responder responder) {
  std::optional<base::Result<net::HttpResponse>> result;
  {
    std::lock_guard lock(requests_->mutex);
    auto entry = requests_->live(rid);
    if (!entry) return responder.answer(std::unexpected(entry.error()));
    if (!(*entry)->result) return responder.answer(base::fail(fmt::format("request {} has no response yet", rid)));
    result = std::move((*entry)->result);
    requests_->entries.erase(rid);
  }
  if (!*result) return responder.answer(std::unexpected(result->error()));
  const std::string& body = (*result)->body;
  responder.answer(
      nlohmann::json(base::base64_encode({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()})));
}

void HttpFacility::fetch_cancel(std::uint64_t rid, Responder responder) {
  std::optional<Responder> waiting;
  {
    std::lock_guard lock(requests_->mutex);
    auto it = requests_->entries.find(rid);
    if (it == requests_->entries.end()) return responder.answer(base::fail(unknown_rid(rid)));
    it->second.cancelled = true;
    it->second.result.reset();
    waiting.swap(it->second.waiting);
    // A fetch_send that was waiting is told now, and the id goes with it.
    if (waiting) requests_->entries.erase(it);
  }
  if (waiting) waiting->answer(base::fail(std::string(kCancelled)));
  responder.answer(nullptr);
}

void HttpFacility::fetch_cancel_body(std::uint64_t rid, Responder responder) {
  {
    std::lock_guard lock(requests_->mutex);
    requests_->entries.erase(rid);
  }
  responder.answer(nullptr);
}

}  // namespace vantlecor::shell

// libcurl multi interface behind a small request/response API. A single transfer thread
// drives every exchange, so connections are pooled and reused across all senders.
#include "net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "base/channel.h"
#include "base/text.h"

namespace vantlecor::net {
namespace {

bool header_name_ok(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F || c == ':') return false;
  }
  return true;
}

// A header value may never smuggle a line break (or NUL) into the request head.
bool header_value_ok(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// "scheme://authority" of a proxy value, or empty when the value names no usable proxy.
std::string proxy_from_value(std::string_view value) {
  if (value.empty()) return {};
  std::string v(value);
  auto sep = v.find("://");
  std::string scheme = "http";
  std::string rest = v;
  if (sep != std::string::npos) {
    scheme = base::ascii_lower(v.substr(0, sep));
    rest = v.substr(sep + 3);
  }
  static constexpr std::string_view kSchemes[] = {"http", "https", "socks4", "socks4a", "socks5", "socks5h"};
  bool known = false;
  for (auto s : kSchemes) known = known || s == scheme;
  if (!known) return {};
  auto end = rest.find_first_of("/?#");
  std::string authority = rest.substr(0, end);
  auto at = authority.rfind('@');
  std::string hostport = at == std::string::npos ? authority : authority.substr(at + 1);
  if (hostport.empty() || hostport[0] == ':') return {};
  return scheme + "://" + authority;
}

std::string trim_ascii(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

bool is_loopback_host(std::string_view host_text) {
  std::string host = base::ascii_lower(host_text);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host == "localhost" || host == "::1" || host == "0:0:0:0:0:0:0:1") return true;
  if (host.ends_with(".localhost")) return true;
  if (host.starts_with("127.")) {
    int dots = 0;
    for (char c : host) {
      if (c == '.')
        ++dots;
      else if (c < '0' || c > '9')
        return false;
    }
    return dots == 3;
  }
  return false;
}

std::optional<UrlOrigin> url_origin(std::string_view url) {
  CURLU* u = curl_url();
  if (u == nullptr) return std::nullopt;
  std::optional<UrlOrigin> out;
  char* scheme = nullptr;
  char* host = nullptr;
  if (curl_url_set(u, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    out = UrlOrigin{base::ascii_lower(scheme), base::ascii_lower(host)};
  }
  curl_free(scheme);
  curl_free(host);
  curl_url_cleanup(u);
  return out;
}

namespace {

std::once_flag g_curl_init;

}  // namespace

std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
  for (const auto& h : headers)
    if (base::ascii_iequals(h.name, name)) return std::string_view(h.value);
  return std::nullopt;
}

ProxyRules proxy_rules_from_environment(const EnvLookup& lookup) {
  ProxyRules rules;
  if (lookup("REQUEST_METHOD")) return rules;
  auto read = [&](const char* upper, const char* lower) -> std::string {
    for (const char* name : {upper, lower}) {
      auto v = lookup(name);
      if (v && base::is_valid_utf8(*v)) return *v;
    }
    return {};
  };
  std::string all = proxy_from_value(read("ALL_PROXY", "all_proxy"));
  std::string http = proxy_from_value(read("HTTP_PROXY", "http_proxy"));
  std::string https = proxy_from_value(read("HTTPS_PROXY", "https_proxy"));
  rules.http = http.empty() ? all : http;
  rules.https = https.empty() ? all : https;
  std::string no = read("NO_PROXY", "no_proxy");
  size_t start = 0;
  while (start <= no.size()) {
    auto comma = no.find(',', start);
    std::string part =
        trim_ascii(std::string_view(no).substr(start, comma == std::string::npos ? no.npos : comma - start));
    if (!part.empty()) {
      if (!rules.no_proxy.empty()) rules.no_proxy += ',';
      rules.no_proxy += part;
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return rules;
}

ProxyRules proxy_rules_from_environment() {
  return proxy_rules_from_environment([](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  });
}

// What a streamed exchange's transfer and its reader share. The transfer thread writes the
// head, the outcome and `paused`; the reader sets `resume` and `cancelled` and wakes the
// transfer thread to act on them.
struct StreamState {
  base::Channel<std::string> pieces{64};
  std::mutex mu;
  std::condition_variable_any changed;  // head_ready or finished became true
  bool head_ready = false;              // guarded by mu
  HttpResponse head;                    // guarded by mu; written once, before head_ready
  bool finished = false;                // guarded by mu
  std::optional<base::Error> failure;   // guarded by mu; set before finished
  std::atomic<bool> paused{false};      // the last piece found the channel full
  std::atomic<bool> resume{false};      // the reader made room while paused
  std::atomic<bool> cancelled{false};   // the reader let go
};

namespace {

void stream_publish_head(StreamState& st, HttpResponse head) {
  {
    std::lock_guard lock(st.mu);
    if (st.head_ready) return;
    st.head = std::move(head);
    st.head_ready = true;
  }
  st.changed.notify_all();
}

// The exchange is over: its outcome is recorded before the channel closes, so a reader that
// finds the channel closed and empty also finds the outcome.
void stream_finish(StreamState& st, base::Result<HttpResponse> outcome) {
  {
    std::lock_guard lock(st.mu);
    if (!outcome) {
      st.failure = std::move(outcome).error();
    } else if (!st.head_ready) {
      st.head = std::move(*outcome);
      st.head.body.clear();
      st.head_ready = true;
    }
    st.finished = true;
  }
  st.changed.notify_all();
  st.pieces.close();
}

}  // namespace

// One request in flight (named, not file-local: the client's Impl holds these).
struct CurlTransfer {
  HttpRequest request;
  HttpClient::Callback done;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  char error[CURL_ERROR_SIZE] = {0};
  HttpResponse response;
  int head_status = 0;
  bool head_has_location = false;
  std::string head_location;
  bool head_done = false;
  bool following = false;
  const std::function<base::Status(std::string_view)>* redirect_check = nullptr;
  std::optional<base::Error> redirect_refused;
  std::size_t max_body = 0;
  bool body_too_large = false;
  bool chunk_refused = false;
  // Streamed exchanges only:
  std::shared_ptr<StreamState> stream;
  StreamLimits limits;
  std::chrono::steady_clock::time_point started;
  std::chrono::steady_clock::time_point last_data;  // the last byte received, or the last resume
  bool head_published = false;

  ~CurlTransfer() {
    if (headers != nullptr) curl_slist_free_all(headers);
    if (easy != nullptr) curl_easy_cleanup(easy);
  }
};

namespace {

base::Error http_error(std::string_view kind, std::string_view url, std::string detail,
                       std::string_view cause_kind = {}) {
  std::string what;
  if (kind == kHttpBuilderError)
    what = "builder error";
  else if (kind == kHttpRedirectError)
    what = "error following redirect";
  else if (kind == kHttpBodyError)
    what = "request or response body error";
  else if (kind == kHttpCancelled)
    what = "request cancelled";
  else if (kind == kHttpTimeout || kind == kHttpHeadTimeout)
    what = "operation timed out";
  else
    what = "error sending request";
  base::Error e(what + " for url (" + std::string(url) + ")", std::string(kind));
  if (!detail.empty()) e.cause = std::make_shared<const base::Error>(std::move(detail), cause_kind);
  return e;
}

// What the transport says of a failure, where callers tell it apart: no connection, or a time
// limit.
std::string_view transport_kind(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT: return base::kHttpConnectFailed;
    case CURLE_OPERATION_TIMEDOUT: return base::kHttpTimeout;
    default: return {};
  }
}

// Hands a streamed exchange's final head to the waiting opener, once.
void publish_head(CurlTransfer& t) {
  if (!t.stream || t.head_published) return;
  t.head_published = true;
  HttpResponse head;
  head.status = t.head_status;
  head.headers = t.response.headers;
  char* effective = nullptr;
  curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective);
  head.url = effective != nullptr ? effective : t.request.url;
  stream_publish_head(*t.stream, std::move(head));
}

// A streamed piece goes into the channel, or the transfer pauses until the reader makes room
// (curl keeps the piece and hands it over again on resume).
size_t on_stream_body(CurlTransfer& t, char* data, size_t n) {
  publish_head(t);
  t.last_data = std::chrono::steady_clock::now();
  StreamState& st = *t.stream;
  st.paused.store(true);
  if (st.pieces.try_send(std::string(data, n))) {
    st.paused.store(false);
    return n;
  }
  return CURL_WRITEFUNC_PAUSE;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<CurlTransfer*>(user);
  t->head_done = true;
  if (t->stream) return on_stream_body(*t, data, size * count);
  if (t->request.on_chunk) {
    t->response.status = t->head_status;
    if (!t->request.on_chunk(t->response, std::string_view(data, size * count))) {
      t->chunk_refused = true;
      return 0;
    }
    return size * count;
  }
  if (t->max_body != 0 && t->response.body.size() + size * count > t->max_body) {
    t->body_too_large = true;
    return 0;  // ends the transfer
  }
  t->response.body.append(data, size * count);
  return size * count;
}

// The absolute address `location` names, relative to `base`; empty when it names none.
std::string resolve_location(const char* base, const std::string& location) {
  CURLU* u = curl_url();
  if (u == nullptr) return {};
  std::string out;
  if (curl_url_set(u, CURLUPART_URL, base, 0) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_URL, location.c_str(), 0) == CURLUE_OK) {
    char* full = nullptr;
    if (curl_url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK) {
      out = full;
      curl_free(full);
    }
  }
  curl_url_cleanup(u);
  return out;
}

// Asks the caller's check about a redirect before curl follows it; false ends the transfer.
bool redirect_allowed(CurlTransfer& t) {
  if (t.redirect_check == nullptr || !*t.redirect_check) return true;
  char* current = nullptr;
  curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &current);
  const std::string target = resolve_location(current != nullptr ? current : t.request.url.c_str(), t.head_location);
  auto allowed = target.empty() ? base::fail("redirect to an unreadable address") : (*t.redirect_check)(target);
  if (allowed) return true;
  t.redirect_refused = allowed.error();
  return false;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<CurlTransfer*>(user);
  if (t->stream) t->last_data = std::chrono::steady_clock::now();
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new response head (after an interim answer or a redirect) replaces the last one.
    t->response.headers.clear();
    t->head_has_location = false;
    auto sp = line.find(' ');
    t->head_status = sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
  } else if (line.empty()) {
    bool interim = t->head_status >= 100 && t->head_status < 200;
    bool redirect = t->following && t->head_status >= 300 && t->head_status < 400 && t->head_has_location;
    if (!interim && !redirect) {
      t->head_done = true;
      publish_head(*t);
    }
    if (redirect && !redirect_allowed(*t)) return 0;
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    HttpHeader h{std::string(line.substr(0, colon)), std::string(value)};
    if (base::ascii_iequals(h.name, "location")) {
      t->head_has_location = true;
      t->head_location = h.value;
    }
    t->response.headers.push_back(std::move(h));
  }
  return size * count;
}

}  // namespace

struct HttpClient::Impl {
  HttpClientOptions options;
  CURLM* multi = nullptr;
  std::mutex mu;
  std::deque<std::unique_ptr<CurlTransfer>> pending;
  bool stopping = false;
  std::vector<std::unique_ptr<CurlTransfer>> active;
  std::thread thread;

  ~Impl() {
    {
      std::lock_guard lock(mu);
      stopping = true;
    }
    if (multi != nullptr) curl_multi_wakeup(multi);
    if (thread.joinable()) thread.join();
    if (multi != nullptr) curl_multi_cleanup(multi);
  }

  // Prepares the easy handle; an error means the request never reaches the network.
  base::Status prepare(CurlTransfer& t) {
    const HttpRequest& rq = t.request;
    CURLU* u = curl_url();
    if (u == nullptr) return base::fail(http_error(kHttpBuilderError, rq.url, "out of memory"));
    auto url_guard = std::unique_ptr<CURLU, void (*)(CURLU*)>(u, curl_url_cleanup);
    if (curl_url_set(u, CURLUPART_URL, rq.url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
      return base::fail(http_error(kHttpBuilderError, rq.url, "relative URL without a base"));
    char* part = nullptr;
    std::string scheme, host;
    if (curl_url_get(u, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
      scheme = base::ascii_lower(part);
      curl_free(part);
    }
    if (curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
      host = part;
      curl_free(part);
    }
    if (scheme != "http" && scheme != "https")
      return base::fail(http_error(kHttpBuilderError, rq.url, "URL scheme is not allowed"));
    if (scheme == "https" && !options.allow_https)
      return base::fail(http_error(kHttpRequestError, rq.url, "invalid URL, scheme is not http"));
    if (host.empty()) return base::fail(http_error(kHttpBuilderError, rq.url, "empty host"));

    auto add_header = [&](const HttpHeader& h) -> base::Status {
      if (!header_name_ok(h.name) || !header_value_ok(h.value))
        return base::fail(http_error(kHttpBuilderError, rq.url, "invalid header value"));
      std::string line = h.name + (h.value.empty() ? ";" : ": " + h.value);
      t.headers = curl_slist_append(t.headers, line.c_str());
      return {};
    };
    auto has = [&](std::string_view name) {
      for (const auto& h : rq.headers)
        if (base::ascii_iequals(h.name, name)) return true;
      return false;
    };
    for (const auto& h : options.default_headers)
      if (!has(h.name)) VTRY(add_header(h));
    for (const auto& h : rq.headers) VTRY(add_header(h));
    // No "Expect: 100-continue" round trip, and no form content type curl would invent.
    t.headers = curl_slist_append(t.headers, "Expect:");
    if (!has("content-type")) t.headers = curl_slist_append(t.headers, "Content-Type:");

    t.max_body = options.max_body_bytes;
    t.easy = curl_easy_init();
    if (t.easy == nullptr) return base::fail(http_error(kHttpBuilderError, rq.url, "out of memory"));
    CURL* e = t.easy;
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_URL, rq.url.c_str());
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    const char* protocols = options.allow_https ? "http,https" : "http";
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()));
    if (options.stall_timeout.count() > 0) {
      curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_timeout.count()));
    }
    curl_easy_setopt(e, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, 15L);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, 15L);
    curl_easy_setopt(e, CURLOPT_HAPPY_EYEBALLS_TIMEOUT_MS, 300L);
    curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, static_cast<long>(options.idle_connection_limit.count()));
    if (options.max_redirects > 0) {
      t.following = true;
      t.redirect_check = &options.redirect_check;
      curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
      curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(options.max_redirects));
      curl_easy_setopt(e, CURLOPT_AUTOREFERER, 1L);
      // Credentials set by the caller stay with the origin they were meant for.
      curl_easy_setopt(e, CURLOPT_UNRESTRICTED_AUTH, 0L);
    }
    // Proxy: an explicit choice always, so curl never reads the environment on its own.
    std::string proxy;
    if (options.proxy && (options.proxy_loopback || !is_loopback_host(host))) {
      proxy = scheme == "https" ? options.proxy->https : options.proxy->http;
      if (!proxy.empty() && !options.proxy->no_proxy.empty())
        curl_easy_setopt(e, CURLOPT_NOPROXY, options.proxy->no_proxy.c_str());
    }
    curl_easy_setopt(e, CURLOPT_PROXY, proxy.c_str());

    const std::string& m = rq.method;
    if (m == "GET") {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (m == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(rq.body.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, rq.body.data());
      if (m != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
    }
    return {};
  }

  static base::Result<HttpResponse> outcome(CurlTransfer& t, CURLcode code) {
    if (code == CURLE_OK) {
      long status = 0;
      curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
      char* effective = nullptr;
      curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective);
      t.response.status = static_cast<int>(status);
      t.response.url = effective != nullptr ? effective : t.request.url;
      return std::move(t.response);
    }
    if (t.redirect_refused) return base::fail(std::move(*t.redirect_refused));
    if (t.chunk_refused) return base::fail(http_error(kHttpBodyError, t.request.url, "the receiver stopped the body"));
    if (t.body_too_large) {
      return base::fail(http_error(kHttpBodyError, t.request.url,
                                   "response body is larger than " + std::to_string(t.max_body) + " bytes"));
    }
    std::string detail = t.error[0] != '\0' ? t.error : curl_easy_strerror(code);
    if (code == CURLE_TOO_MANY_REDIRECTS) {
      char* effective = nullptr;
      curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective);
      return base::fail(http_error(kHttpRedirectError, effective != nullptr ? effective : t.request.url, detail));
    }
    if (t.head_done) return base::fail(http_error(kHttpBodyError, t.request.url, detail, transport_kind(code)));
    return base::fail(http_error(kHttpRequestError, t.request.url, detail, transport_kind(code)));
  }

  // The error of a streamed exchange that ran past a limit at `now`, if any.
  static std::optional<base::Error> limit_passed(const CurlTransfer& t, std::chrono::steady_clock::time_point now) {
    using std::chrono::milliseconds;
    auto ms = [](milliseconds d) { return std::to_string(d.count()) + " ms"; };
    if (t.limits.head && !t.head_published && now - t.started >= *t.limits.head)
      return http_error(kHttpHeadTimeout, t.request.url, "no response head within " + ms(*t.limits.head));
    if (t.limits.idle && !t.stream->paused.load() && now - t.last_data >= *t.limits.idle)
      return http_error(kHttpTimeout, t.request.url, "no data received for " + ms(*t.limits.idle));
    if (t.limits.total && now - t.started >= *t.limits.total)
      return http_error(kHttpTimeout, t.request.url, "the exchange took longer than " + ms(*t.limits.total));
    return std::nullopt;
  }

  // Acts on what streams' readers asked for (resume, cancel) and on limits passed; returns
  // how long the transfer thread may wait before the next limit falls due (ms).
  int service_streams() {
    const auto now = std::chrono::steady_clock::now();
    auto next = now + std::chrono::seconds(1);
    for (auto it = active.begin(); it != active.end();) {
      CurlTransfer& t = **it;
      if (!t.stream) {
        ++it;
        continue;
      }
      std::optional<base::Error> end;
      if (t.stream->cancelled.load()) {
        end = http_error(kHttpCancelled, t.request.url, "the reader let go");
      } else {
        if (t.stream->resume.exchange(false)) {
          t.last_data = now;
          curl_easy_pause(t.easy, CURLPAUSE_CONT);
        }
        end = limit_passed(t, now);
      }
      if (end) {
        // Removing the handle mid-transfer closes its connection.
        curl_multi_remove_handle(multi, t.easy);
        std::unique_ptr<CurlTransfer> gone = std::move(*it);
        it = active.erase(it);
        gone->done(base::fail(std::move(*end)));
        continue;
      }
      if (t.limits.head && !t.head_published) next = std::min(next, t.started + *t.limits.head);
      if (t.limits.idle && !t.stream->paused.load()) next = std::min(next, t.last_data + *t.limits.idle);
      if (t.limits.total) next = std::min(next, t.started + *t.limits.total);
      ++it;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
    return static_cast<int>(std::max<long long>(left, 0));
  }

  void run() {
    for (;;) {
      std::deque<std::unique_ptr<CurlTransfer>> fresh;
      {
        std::lock_guard lock(mu);
        if (stopping) break;
        fresh.swap(pending);
      }
      for (auto& t : fresh) {
        if (auto ready = prepare(*t); !ready) {
          t->done(std::unexpected(std::move(ready).error()));
          continue;
        }
        t->started = t->last_data = std::chrono::steady_clock::now();
        curl_multi_add_handle(multi, t->easy);
        active.push_back(std::move(t));
      }
      const int wait_ms = service_streams();
      int running = 0;
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CURL* easy = msg->easy_handle;
        CURLcode code = msg->data.result;
        curl_multi_remove_handle(multi, easy);
        auto it = std::find_if(active.begin(), active.end(), [&](auto& p) { return p->easy == easy; });
        if (it == active.end()) continue;
        std::unique_ptr<CurlTransfer> t = std::move(*it);
        active.erase(it);
        auto result = outcome(*t, code);
        t->done(std::move(result));
      }
      curl_multi_poll(multi, nullptr, 0, std::min(wait_ms, 1000), nullptr);
    }
    // Shutting down: everything not finished completes as cancelled.
    std::deque<std::unique_ptr<CurlTransfer>> rest;
    {
      std::lock_guard lock(mu);
      rest.swap(pending);
    }
    for (auto& t : active) {
      curl_multi_remove_handle(multi, t->easy);
      t->done(std::unexpected(http_error(kHttpCancelled, t->request.url, {})));
    }
    active.clear();
    for (auto& t : rest) t->done(std::unexpected(http_error(kHttpCancelled, t->request.url, {})));
  }
};

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::~HttpClient() = default;

base::Result<std::shared_ptr<HttpClient>> HttpClient::create(HttpClientOptions options) {
  auto builder_error = [](std::string detail) {
    base::Error e("builder error", std::string(kHttpBuilderError));
    e.cause = std::make_shared<const base::Error>(std::move(detail));
    return std::unexpected(std::move(e));
  };
  static CURLcode init = CURLE_OK;
  std::call_once(g_curl_init, [&] { init = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (init != CURLE_OK) return builder_error(curl_easy_strerror(init));
  for (const auto& h : options.default_headers)
    if (!header_name_ok(h.name) || !header_value_ok(h.value)) return builder_error("invalid default header");
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  impl->multi = curl_multi_init();
  if (impl->multi == nullptr) return builder_error("out of memory");
  curl_multi_setopt(impl->multi, CURLMOPT_MAXCONNECTS, 256L);
  curl_multi_setopt(impl->multi, CURLMOPT_MAX_HOST_CONNECTIONS, 0L);
  curl_multi_setopt(impl->multi, CURLMOPT_PIPELINING, 0L);
  Impl* raw = impl.get();
  try {
    impl->thread = std::thread([raw] { raw->run(); });
  } catch (const std::system_error& e) {
    return builder_error(e.what());
  }
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(impl)));
}

void HttpClient::send_async(HttpRequest request, Callback done) {
  auto t = std::make_unique<CurlTransfer>();
  t->request = std::move(request);
  t->done = std::move(done);
  send_async_transfer(std::move(t));
}

void HttpClient::send_async_transfer(std::unique_ptr<CurlTransfer> t) {
  {
    std::lock_guard lock(impl_->mu);
    if (!impl_->stopping) {
      impl_->pending.push_back(std::move(t));
    }
  }
  if (t) {
    t->done(std::unexpected(http_error(kHttpCancelled, t->request.url, {})));
    return;
  }
  curl_multi_wakeup(impl_->multi);
}

void HttpClient::wake() { curl_multi_wakeup(impl_->multi); }

base::Result<std::unique_ptr<HttpStream>> HttpClient::open_stream(HttpRequest request, StreamLimits limits,
                                                                  std::stop_token stop) {
  auto st = std::make_shared<StreamState>();
  auto t = std::make_unique<CurlTransfer>();
  t->request = std::move(request);
  t->request.on_chunk = nullptr;
  t->stream = st;
  t->limits = limits;
  t->done = [st](base::Result<HttpResponse> outcome) { stream_finish(*st, std::move(outcome)); };
  const std::string url = t->request.url;
  send_async_transfer(std::move(t));

  std::unique_lock lock(st->mu);
  st->changed.wait(lock, stop, [&] { return st->head_ready || st->finished; });
  if (st->head_ready) {
    HttpResponse head = st->head;
    lock.unlock();
    return std::unique_ptr<HttpStream>(new HttpStream(st, shared_from_this(), std::move(head)));
  }
  if (st->finished) return base::fail(*st->failure);
  lock.unlock();
  st->cancelled.store(true);
  wake();
  return base::fail(http_error(kHttpCancelled, url, "stopped by the caller"));
}

HttpStream::HttpStream(std::shared_ptr<StreamState> state, std::shared_ptr<HttpClient> client, HttpResponse head)
    : state_(std::move(state)), client_(std::move(client)), head_(std::move(head)) {}

HttpStream::~HttpStream() { cancel(); }

void HttpStream::cancel() {
  bool finished = false;
  {
    std::lock_guard lock(state_->mu);
    finished = state_->finished;
  }
  if (finished) return;
  state_->cancelled.store(true);
  client_->wake();
}

base::Result<std::optional<std::string>> HttpStream::next(std::stop_token stop) {
  if (over_) return std::optional<std::string>();
  std::optional<std::string> piece = state_->pieces.recv(stop);
  if (stop.stop_requested()) {
    over_ = true;
    cancel();
    return base::fail(http_error(kHttpCancelled, head_.url, "stopped by the caller"));
  }
  if (piece) {
    if (state_->paused.load()) {
      state_->resume.store(true);
      client_->wake();
    }
    return piece;
  }
  over_ = true;
  std::lock_guard lock(state_->mu);
  if (state_->failure) return base::fail(*state_->failure);
  return std::optional<std::string>();
}

base::Result<std::string> HttpStream::read_to_end(std::size_t max_bytes, std::stop_token stop) {
  std::string body;
  for (;;) {
    auto piece = next(stop);
    if (!piece) return base::fail(std::move(piece).error());
    if (!*piece) return body;
    if (body.size() + (*piece)->size() > max_bytes) {
      over_ = true;
      cancel();
      return base::fail(http_error(kHttpBodyError, head_.url,
                                   "response body is larger than " + std::to_string(max_bytes) + " bytes"));
    }
    body += **piece;
  }
}

base::Result<HttpResponse> HttpClient::send(HttpRequest request) {
  std::promise<base::Result<HttpResponse>> promise;
  auto future = promise.get_future();
  send_async(std::move(request), [&promise](base::Result<HttpResponse> r) { promise.set_value(std::move(r)); });
  return future.get();
}

HttpRequest json_post(std::string url, std::string body) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = std::move(body);
  return request;
}

std::optional<std::string_view> http_reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return std::nullopt;
  }
}

}  // namespace vantlecor::net

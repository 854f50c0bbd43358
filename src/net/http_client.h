// Outbound HTTP/1.1 client over libcurl. One client owns one transfer thread and one
// connection pool; any thread may send through it, synchronously or with a callback.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/error_kinds.h"
#include "base/result.h"

namespace vantlecor::net {

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpResponse;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<HttpHeader> headers;
  std::string body;
  // When set, the final response's body is handed over chunk by chunk as it arrives instead of
  // being collected (the response's `body` then stays empty). Runs on the client's transfer
  // thread with the response's status and headers in `head`; returning false ends the
  // exchange with a body error.
  std::function<bool(const HttpResponse& head, std::string_view chunk)> on_chunk;
};

struct HttpResponse {
  int status = 0;
  std::vector<HttpHeader> headers;  // of the final response, in arrival order
  std::string body;                 // raw bytes, never decoded
  std::string url;                  // the address that answered (after redirects)

  // First header of that name (case-insensitive), if any.
  std::optional<std::string_view> header(std::string_view name) const;
};

// Proxies picked from the environment: ALL_PROXY, HTTP_PROXY, HTTPS_PROXY and NO_PROXY,
// upper case before lower case; none at all when REQUEST_METHOD is set (a CGI context,
// where HTTP_PROXY may come from a request header).
struct ProxyRules {
  std::string http;      // proxy URL for http destinations, empty for none
  std::string https;     // proxy URL for https destinations, empty for none
  std::string no_proxy;  // comma-separated bypass list (hosts, domains, addresses, CIDR)
};
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
ProxyRules proxy_rules_from_environment(const EnvLookup& lookup);
ProxyRules proxy_rules_from_environment();

struct HttpClientOptions {
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds total_timeout{0};  // 0: no deadline for the whole exchange
  std::chrono::seconds stall_timeout{0};       // 0: none; an exchange that receives nothing for this long fails
  std::optional<ProxyRules> proxy;             // none: always direct
  bool proxy_loopback = false;                 // false: 127.0.0.0/8, ::1 and localhost are always reached directly
  int max_redirects = 10;                      // 0: a redirect is returned as the response
  // Called with every redirect target (absolute) before it is followed; a refusal ends the
  // exchange with that error, and nothing is sent to the target.
  std::function<base::Status(std::string_view url)> redirect_check;
  bool allow_https = true;
  std::vector<HttpHeader> default_headers;  // added unless the request has the same name
  std::chrono::seconds idle_connection_limit{90};
  std::size_t max_body_bytes = 0;  // 0: no limit; a larger body fails with a "body" error
};

// Error kinds of a failed send; the message reads "<what> for url (<url>)" and the cause
// carries the transport's own description. Named in base/error_kinds.h.
using base::kHttpBodyError;
using base::kHttpBuilderError;
using base::kHttpCancelled;
using base::kHttpHeadTimeout;
using base::kHttpRedirectError;
using base::kHttpRequestError;
using base::kHttpTimeout;

// The limits of one streamed exchange; each is off when unset.
struct StreamLimits {
  std::optional<std::chrono::milliseconds> head;   // from the start until the response head is in
  std::optional<std::chrono::milliseconds> idle;   // each wait for data from the server, the head's included
  std::optional<std::chrono::milliseconds> total;  // the whole exchange, body included
};

struct StreamState;
struct CurlTransfer;
class HttpClient;

// The receiving end of a streamed exchange: the response head, then the body piece by piece.
// The client's transfer thread puts the pieces into a bounded channel of 64; while it is full
// the transfer pauses (the server is held back by TCP), and it resumes when the reader takes
// one. One reader thread at a time. Dropping the stream ends the exchange: the connection is
// closed within one turn of the transfer thread (a few milliseconds), even while the server
// is silent.
class HttpStream {
 public:
  ~HttpStream();
  HttpStream(const HttpStream&) = delete;
  HttpStream& operator=(const HttpStream&) = delete;

  // The final response's status, headers and address; its body stays empty.
  const HttpResponse& head() const { return head_; }

  // The next piece of the body, none at its end. A failed read, a limit passed or `stop`
  // (kind kHttpCancelled) is an error, after which the exchange is over.
  base::Result<std::optional<std::string>> next(std::stop_token stop = {});
  // The rest of the body; more than `max_bytes` fails with a body error.
  base::Result<std::string> read_to_end(std::size_t max_bytes, std::stop_token stop = {});

 private:
  friend class HttpClient;
  HttpStream(std::shared_ptr<StreamState> state, std::shared_ptr<HttpClient> client, HttpResponse head);
  void cancel();

  std::shared_ptr<StreamState> state_;
  std::shared_ptr<HttpClient> client_;  // kept alive while the stream is read
  HttpResponse head_;
  bool over_ = false;  // the end or an error has been handed out
};

class HttpClient : public std::enable_shared_from_this<HttpClient> {
 public:
  using Callback = std::move_only_function<void(base::Result<HttpResponse>)>;

  static base::Result<std::shared_ptr<HttpClient>> create(HttpClientOptions options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Starts the exchange and returns at once; `done` runs on the client's transfer thread
  // (keep it short, and never let it drop the last reference to the client). Requests still in flight when the client
  // is destroyed complete with a "cancelled" error.
  void send_async(HttpRequest request, Callback done);

  // Blocks the calling thread until the exchange ends. Never call from a callback.
  base::Result<HttpResponse> send(HttpRequest request);

  // Sends `request` and blocks until the response head is in (whatever its status), then
  // hands the body over as a stream. The request's `on_chunk` is not used. `stop` gives up
  // the wait (kind kHttpCancelled); a head limit passed fails with kHttpHeadTimeout, an idle
  // or total limit with kHttpTimeout. Never call from a callback.
  base::Result<std::unique_ptr<HttpStream>> open_stream(HttpRequest request, StreamLimits limits,
                                                        std::stop_token stop = {});

  struct Impl;

 private:
  friend class HttpStream;
  explicit HttpClient(std::unique_ptr<Impl> impl);
  void wake();
  void send_async_transfer(std::unique_ptr<CurlTransfer> transfer);
  std::unique_ptr<Impl> impl_;
};

// True for the loopback addresses (127.0.0.0/8, ::1, in brackets or not) and for localhost
// and its subdomains.
bool is_loopback_host(std::string_view host);

// The lower-cased scheme and host of an absolute address; none when it is not one.
struct UrlOrigin {
  std::string scheme;
  std::string host;
};
std::optional<UrlOrigin> url_origin(std::string_view url);

// Standard reason phrase of a status code ("Service Unavailable"), or none.
std::optional<std::string_view> http_reason_phrase(int status);
// A POST of `body` with the JSON content type and no other header of its own.
HttpRequest json_post(std::string url, std::string body);

}  // namespace vantlecor::net

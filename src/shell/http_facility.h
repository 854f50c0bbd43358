// HTTP for the pages: a page hands a request to the host, which sends it (the pages' own
// network stack never reaches outside hosts) and hands back the response in two steps.
//
//   fetch {clientConfig:{method, url, headers:[[name,value],...], data: null|string}}
//       -> request id at once; the request runs on the client's transfer thread
//   fetch_send {rid}       -> {status, statusText, url, headers:[[name,value],...], rid}
//   fetch_read_body {rid}  -> the whole body as base64; the id is then forgotten
//   fetch_cancel {rid}     -> null; a pending or later fetch_send fails "Request cancelled"
//   fetch_cancel_body {rid} -> null; the id is forgotten
//
// Only URLs inside the scope are sent; headers and body go out unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"
#include "net/url_scope.h"
#include "shell/invocation.h"

namespace vantlecor::net {
class HttpClient;
}

namespace vantlecor::shell {

class HttpFacility {
 public:
  struct Options {
    std::vector<net::UrlPattern> scope;  // the patterns must outlive the facility
    std::size_t max_body_bytes = std::size_t{64} << 20;
  };
  // The facility with the program's own scope.
  static base::Result<std::shared_ptr<HttpFacility>> create_default();
  static base::Result<std::shared_ptr<HttpFacility>> create(Options options);
  ~HttpFacility();

  // Each answers through the responder, possibly later and from another thread.
  void fetch(const nlohmann::json& client_config, Responder responder);
  void fetch_send(std::uint64_t rid, Responder responder);
  void fetch_read_body(std::uint64_t rid, Responder responder);
  void fetch_cancel(std::uint64_t rid, Responder responder);
  void fetch_cancel_body(std::uint64_t rid, Responder responder);

  struct Requests;

 private:
  HttpFacility(Options options, std::shared_ptr<net::HttpClient> client);

  Options options_;
  std::shared_ptr<Requests> requests_;  // shared with the transfer callbacks
  std::shared_ptr<net::HttpClient> client_;
};

}  // namespace vantlecor::shell

// The cloud triple relay: one message sent to the cloud's extraction endpoint under the
// session, the facts it answers read strictly. Logs warnings to
// "vantlecor_desktop_lib::intelligence::extractor".
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "inference/cloud.h"
#include "inference/triples.h"

namespace vantlecor::net {
class HttpClient;
}

namespace vantlecor::inference {

inline constexpr std::string_view kTripleRelayTarget = "vantlecor_desktop_lib::intelligence::extractor";
inline constexpr std::chrono::milliseconds kTripleRelayTimeout{30'000};

// The request body: the eight members in their fixed order, compact; `messageType` null when
// absent. The sender name, subject and body are redacted first.
std::string triple_relay_body(const ExtractionMessage& message);

// {"triples": [rows]} read strictly: "triples" required once, each row as the screen facts'
// rows; other members ignored; text after the object refused. Rows become facts in order.
base::Result<std::vector<intelligence::TripleInput>> parse_triple_relay_reply(std::string_view body);

class CloudTripleRelay final : public TripleExtractor {
 public:
  // `base_url` as configured; it goes through `resolve_base_url` of `options` (the program's
  // allowlist when empty) before the token is sent anywhere.
  CloudTripleRelay(std::string base_url, std::string session_token, std::shared_ptr<net::HttpClient> client,
                   CloudCallOptions options = {});
  // One exchange, no retry; any failure is one warning and no facts.
  std::vector<intelligence::TripleInput> extract(const ExtractionMessage& message, std::stop_token stop = {}) override;
  bool is_local() const override { return false; }

 private:
  std::string base_url_;
  std::string session_token_;
  std::shared_ptr<net::HttpClient> client_;
  CloudCallOptions options_;
};

}  // namespace vantlecor::inference

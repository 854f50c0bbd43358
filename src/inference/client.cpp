#include "inference/client.h"

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "base/json.h"
#include "base/json_cursor.h"
#include "base/log.h"
#include "base/text.h"
#include "inference/sidecar.h"
#include "net/cloud_request.h"
#include "net/http_client.h"
#include "net/sse.h"

namespace vantlecor::inference {
namespace {

using base::Json;

// A whole answer is read up to this size.
constexpr std::size_t kMaxAnswerBytes = 64u * 1024 * 1024;

// ---- strict reading of the server's answers ----
// A key named twice (refused by the parser), a missing required key, or a value of the wrong
// type makes the whole answer unreadable.

base::Error sidecar_type_error(std::string_view key, std::string_view expected) {
  return base::Error("invalid type for `" + std::string(key) + "`, expected " + std::string(expected));
}

base::Result<std::optional<std::string>> sidecar_read_string(const Json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end()) return std::optional<std::string>();
  if (!it->is_string()) return base::fail(sidecar_type_error(key, "a string"));
  return std::optional<std::string>(it->get<std::string>());
}

base::Result<std::string> sidecar_require_string(const Json& object, std::string_view key) {
  auto value = VTRY(sidecar_read_string(object, key));
  if (!value) return base::fail("missing field `" + std::string(key) + "`");
  return std::move(*value);
}

base::Result<Json> sidecar_parse_object(std::string_view text) {
  Json value = VTRY(base::parse_json_strict(text));
  if (!value.is_object()) return base::fail("expected an object");
  return value;
}

struct StreamTimings {
  std::uint32_t prompt_n = 0;
  std::optional<double> prompt_per_second;
  std::uint32_t predicted_n = 0;
  std::optional<double> predicted_per_second;
};

struct StreamChunk {
  std::string content;
  bool stop = false;
  std::optional<std::string> stop_type;
  std::optional<std::uint32_t> tokens_cached;
  std::optional<StreamTimings> timings;
};

// Keys already read at one level of an answer; a repeated one makes it unreadable.
// The first few keys are kept in place, so an ordinary event allocates nothing here.
class SeenKeys {
 public:
  bool add(base::JsonCursor& in, const std::string& key) {
    for (std::size_t i = 0; i < std::min(count_, kInPlace); ++i)
      if (first_[i] == key) return in.fail("duplicate key \"" + key + "\"");
    for (const auto& k : more_)
      if (k == key) return in.fail("duplicate key \"" + key + "\"");
    if (count_ < kInPlace)
      first_[count_] = key;
    else
      more_.push_back(key);
    ++count_;
    return true;
  }

 private:
  static constexpr std::size_t kInPlace = 16;
  std::array<std::string, kInPlace> first_;
  std::size_t count_ = 0;
  std::vector<std::string> more_;
};

bool read_stream_timings(base::JsonCursor& in, StreamTimings& t) {
  if (in.peek() != base::JsonCursor::Kind::Object) return in.fail("invalid type for `timings`, expected an object");
  in.begin_object();
  SeenKeys seen;
  std::string key;
  for (bool first = true; in.next_key(first, key);) {
    if (!seen.add(in, key)) return false;
    bool ok = true;
    if (key == "prompt_n") {
      ok = in.read_u32(t.prompt_n);
    } else if (key == "predicted_n") {
      ok = in.read_u32(t.predicted_n);
    } else if (key == "prompt_per_second" || key == "predicted_per_second") {
      double v = 0;
      ok = in.read_f64(v);
      (key == "prompt_per_second" ? t.prompt_per_second : t.predicted_per_second) = v;
    } else {
      ok = in.skip_value();
    }
    if (!ok) return false;
  }
  return !in.failed();
}

// One streamed event, read without building a document: the events come by the thousand.
base::Result<StreamChunk> read_stream_chunk(std::string_view payload) {
  base::JsonCursor in(payload);
  StreamChunk chunk;
  bool has_content = false;
  SeenKeys seen;
  std::string key;
  auto read = [&]() -> bool {
    if (in.peek() != base::JsonCursor::Kind::Object) return in.fail("expected an object");
    in.begin_object();
    for (bool first = true; in.next_key(first, key);) {
      if (!seen.add(in, key)) return false;
      bool ok = true;
      if (key == "content") {
        ok = in.peek() == base::JsonCursor::Kind::String ? in.read_string(chunk.content)
                                                         : in.fail("invalid type for `content`, expected a string");
        has_content = true;
      } else if (key == "stop") {
        ok = in.peek() == base::JsonCursor::Kind::Bool ? in.read_bool(chunk.stop)
                                                       : in.fail("invalid type for `stop`, expected a boolean");
      } else if (key == "stop_type") {
        std::string v;
        ok = in.peek() == base::JsonCursor::Kind::String ? in.read_string(v)
                                                         : in.fail("invalid type for `stop_type`, expected a string");
        chunk.stop_type = std::move(v);
      } else if (key == "tokens_cached") {
        std::uint32_t v = 0;
        ok = in.read_u32(v);
        chunk.tokens_cached = v;
      } else if (key == "timings") {
        if (in.peek() == base::JsonCursor::Kind::Null) {
          ok = in.read_null();
        } else {
          StreamTimings t;
          ok = read_stream_timings(in, t);
          chunk.timings = t;
        }
      } else {
        ok = in.skip_value();
      }
      if (!ok) return false;
    }
    return !in.failed() && (in.at_end() || in.fail("trailing characters"));
  };
  if (!read()) return base::fail(in.error());
  if (!has_content) return base::fail("missing field `content`");
  return chunk;
}

// The speed bookkeeping of a stream's last event.
void record_stream_timings(const StreamChunk& chunk, const StreamTimings& t, const DecodeSpeedCallback& on_decode) {
  if (t.predicted_per_second && on_decode) on_decode(t.predicted_n, *t.predicted_per_second);
  if (t.prompt_per_second && std::isfinite(*t.prompt_per_second) && *t.prompt_per_second > 0 && t.prompt_n >= 200) {
    const double hundredths = std::round(*t.prompt_per_second * 100.0);
    const double capped = std::min(hundredths, static_cast<double>(std::numeric_limits<std::uint32_t>::max()));
    last_prefill_speed().store(static_cast<std::uint32_t>(capped), std::memory_order_relaxed);
  }
  std::vector<log::Field> fields;
  fields.push_back(log::display("prompt_tokens", t.prompt_n));
  if (t.prompt_per_second) {
    // Negative speeds read as 0; a speed past any count (or not a number) is written as it stands.
    const double whole = std::round(*t.prompt_per_second);
    if (whole >= 0 && whole < 1.8e19) {
      fields.push_back(log::display("prefill_tok_per_sec", static_cast<std::uint64_t>(whole)));
    } else {
      fields.push_back(log::display("prefill_tok_per_sec", whole > 0 ? whole : 0.0));
    }
  }
  fields.push_back(log::display("predicted_tokens", t.predicted_n));
  if (t.predicted_per_second)
    fields.push_back(log::display("decode_tok_per_sec", std::round(*t.predicted_per_second * 100.0) / 100.0));
  if (chunk.tokens_cached) fields.push_back(log::display("tokens_cached", *chunk.tokens_cached));
  fields.push_back(log::text("stop_type", chunk.stop_type.value_or("unknown")));
  log::emit(log::Level::Info, kClientTarget, "local completion finished", fields);
}

// Reads a streamed completion's events on the consumer's thread: one token per "data: "
// line, up to the event with "stop" true, which releases the exchange at once.
class SidecarTokenStream final : public TokenStream {
 public:
  SidecarTokenStream(std::unique_ptr<net::HttpStream> http, DecodeSpeedCallback on_decode)
      : events_(std::move(http)), on_decode_(std::move(on_decode)) {}

  base::Result<std::optional<StreamToken>> next(std::stop_token stop) override {
    for (;;) {
      auto line = events_.next(stop);
      if (!line) return base::fail(base::Error::wrap("stream read error", std::move(line).error()));
      if (!*line) return std::optional<StreamToken>();
      if (auto token = token_of(**line)) return std::move(*token);
    }
  }

 private:
  // The token of one event line, none for a line that carries none.
  std::optional<std::optional<StreamToken>> token_of(std::string_view line) {
    const auto payload = net::sse_data_payload(line);
    if (!payload || base::trim_unicode(*payload).empty()) return std::nullopt;
    auto chunk = read_stream_chunk(*payload);
    if (!chunk) {
      log::debug(kClientTarget, "skipping unparseable SSE chunk",
                 {log::text("data", std::string(*payload)), log::text("error", chunk.error().chain())});
      return std::nullopt;
    }
    if (chunk->stop && chunk->timings) record_stream_timings(*chunk, *chunk->timings, on_decode_);
    if (chunk->stop) events_.release();  // the rest of the body is never read
    return std::optional<StreamToken>(StreamToken{std::move(chunk->content), chunk->stop});
  }

  net::EventLineStream events_;
  DecodeSpeedCallback on_decode_;
};

// "llama-server returned <status>: <body>", the body "<unreadable>" when it cannot be read.
base::Error sidecar_status_error(net::HttpStream& stream, std::stop_token stop) {
  auto body = stream.read_to_end(kMaxAnswerBytes, stop);
  const std::string text = body ? base::utf8_lossy(*body) : std::string("<unreadable>");
  return base::Error("llama-server returned " + net::status_text(stream.head().status) + ": " + text);
}

bool sidecar_success(int status) { return status >= 200 && status <= 299; }

std::string sidecar_stop_array(const std::vector<std::string>& stop) {
  Json array = Json::array();
  for (const auto& s : stop) array.push_back(s);
  return base::compact(array);
}

}  // namespace

std::atomic<std::uint32_t>& last_prefill_speed() {
  static std::atomic<std::uint32_t> cell{0};
  return cell;
}

base::Error llama_no_response_error() {
  return base::Error("llama-server did not respond within 90s \u2014 the local model may be stuck");
}

std::string streamed_completion_body(std::string_view prompt, const GenerationOptions& options) {
  return base::JsonObjectWriter()
      .string("prompt", prompt)
      .number("n_predict", options.max_tokens)
      .f32("temperature", options.temperature)
      .raw("stop", sidecar_stop_array(options.stop))
      .boolean("stream", true)
      .boolean("cache_prompt", options.cache_prompt)
      .f32("repeat_penalty", 1.15f)
      .number("repeat_last_n", 256)
      .f32("top_p", 0.9f)
      .f32("min_p", 0.05f)
      .boolean("ignore_eos", options.ignore_eos)
      .finish();
}

std::string grammar_completion_body(std::string_view prompt, std::string_view grammar,
                                    const GenerationOptions& options) {
  return base::JsonObjectWriter()
      .string("prompt", prompt)
      .number("n_predict", options.max_tokens)
      .f32("temperature", options.temperature)
      .string("grammar", grammar)
      .boolean("cache_prompt", true)
      .boolean("stream", false)
      .f32("repeat_penalty", 1.15f)
      .number("repeat_last_n", 256)
      .finish();
}

SidecarBackend::SidecarBackend(std::string base_url, std::uint32_t ctx_size, std::shared_ptr<Sidecar> sidecar,
                               std::shared_ptr<net::HttpClient> client, SidecarBackendOptions options)
    : base_url_(std::move(base_url)),
      ctx_size_(ctx_size),
      sidecar_(std::move(sidecar)),
      client_(std::move(client)),
      options_(std::move(options)) {}

base::Result<std::shared_ptr<SidecarBackend>> SidecarBackend::connect(std::string base_url, std::uint32_t ctx_size,
                                                                      SidecarBackendOptions options) {
  net::HttpClientOptions http;  // direct: no proxy
  auto client = net::HttpClient::create(std::move(http));
  if (!client) return base::fail(base::Error::wrap("failed to create HTTP client", std::move(client).error()));
  return std::shared_ptr<SidecarBackend>(
      new SidecarBackend(std::move(base_url), ctx_size, nullptr, std::move(*client), std::move(options)));
}

base::Result<std::shared_ptr<SidecarBackend>> SidecarBackend::create(std::shared_ptr<Sidecar> sidecar,
                                                                     SidecarBackendOptions options) {
  const auto& config = sidecar->config();
  auto backend = VTRY(connect("http://127.0.0.1:" + std::to_string(config.port), config.ctx_size, std::move(options)));
  return std::shared_ptr<SidecarBackend>(new SidecarBackend(backend->base_url_, backend->ctx_size_, std::move(sidecar),
                                                            backend->client_, backend->options_));
}

bool SidecarBackend::pass_lane_gate(const GenerationOptions& options, std::stop_token stop) {
  if (options.interactive) return true;
  InferenceLanes& lanes = options_.lanes != nullptr ? *options_.lanes : inference_lanes();
  base::Clock& clock = options_.clock != nullptr ? *options_.clock : base::real_clock();
  return lanes.gate(clock, options_.defer_ceiling, std::move(stop)) != LaneGateOutcome::Stopped;
}

base::Result<std::unique_ptr<TokenStream>> SidecarBackend::stream_prompt(std::string prompt, GenerationOptions options,
                                                                         std::stop_token stop) {
  std::string url = base_url_ + "/completion";
  if (!pass_lane_gate(options, stop)) return base::fail("stopped at the lane gate", base::kHttpCancelled);
  base::Clock& clock = base::real_clock();
  const base::SteadyTime start = clock.steady_now();
  net::StreamLimits limits{options_.timings.stream_head, options_.timings.stream_idle, std::nullopt};
  auto opened =
      client_->open_stream(net::json_post(std::move(url), streamed_completion_body(prompt, options)), limits, stop);
  if (!opened) {
    if (opened.error().is(base::kHttpHeadTimeout)) return base::fail(llama_no_response_error());
    return base::fail(
        base::Error::wrap("failed to send completion request to llama-server", std::move(opened).error()));
  }
  std::unique_ptr<net::HttpStream> http = std::move(*opened);
  if (!sidecar_success(http->head().status)) return base::fail(sidecar_status_error(*http, stop));
  log::info(kClientTarget, "completion stream opened",
            {log::display("elapsed_ms", base::whole_ms_since(clock, start))});
  return std::unique_ptr<TokenStream>(new SidecarTokenStream(std::move(http), options_.on_decode_speed));
}

base::Result<std::string> SidecarBackend::complete_constrained(std::string prompt, std::string grammar,
                                                               GenerationOptions options, std::stop_token stop) {
  std::string url = base_url_ + "/completion";
  if (!pass_lane_gate(options, stop)) return base::fail("stopped at the lane gate", base::kHttpCancelled);
  base::Clock& clock = base::real_clock();
  const base::SteadyTime start = clock.steady_now();
  net::StreamLimits limits{std::nullopt, std::nullopt, options_.timings.request};
  auto opened = client_->open_stream(net::json_post(std::move(url), grammar_completion_body(prompt, grammar, options)),
                                     limits, stop);
  if (!opened) {
    return base::fail(
        base::Error::wrap("failed to send grammar-constrained completion request", std::move(opened).error()));
  }
  net::HttpStream& http = **opened;
  if (!sidecar_success(http.head().status)) return base::fail(sidecar_status_error(http, stop));
  auto content = [&]() -> base::Result<std::string> {
    const std::string body = VTRY(http.read_to_end(kMaxAnswerBytes, stop));
    const Json object = VTRY(sidecar_parse_object(body));
    return sidecar_require_string(object, "content");
  }();
  if (!content) {
    return base::fail(
        base::Error::wrap("failed to parse llama-server non-streaming response", std::move(content).error()));
  }
  log::info(kClientTarget, "grammar-constrained completion finished",
            {log::display("elapsed_ms", base::whole_ms_since(clock, start)),
             log::display("response_chars", content->size())});
  return content;
}

std::optional<std::uint32_t> SidecarBackend::count_tokens(std::string_view text) {
  const std::string body = base::JsonObjectWriter().string("content", text).finish();
  net::StreamLimits limits{std::nullopt, std::nullopt, options_.timings.request};
  auto opened = client_->open_stream(net::json_post(base_url_ + "/tokenize", body), limits);
  if (!opened || !sidecar_success((*opened)->head().status)) return std::nullopt;
  auto answer = (*opened)->read_to_end(kMaxAnswerBytes);
  if (!answer) return std::nullopt;
  auto object = sidecar_parse_object(*answer);
  if (!object) return std::nullopt;
  const auto tokens = object->find("tokens");
  if (tokens == object->end() || !tokens->is_array()) return std::nullopt;
  for (const Json& t : *tokens) {
    const bool fits =
        (t.is_number_unsigned() && t.get<std::uint64_t>() <= 2147483647u) ||
        (t.is_number_integer() && t.get<std::int64_t>() >= -2147483648LL && t.get<std::int64_t>() <= 2147483647LL);
    if (!fits) return std::nullopt;
  }
  if (tokens->size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(tokens->size());
}

base::Status SidecarBackend::shutdown() {
  if (!sidecar_) return {};
  return shutdown_sidecar(*sidecar_);
}

}  // namespace vantlecor::inference

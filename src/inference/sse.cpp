#include "inference/sse.h"

#include <deque>
#include <string>

#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "inference/openai_compat.h"
#include "net/http_client.h"
#include "net/sse.h"

namespace vantlecor::inference {
namespace {

using base::Json;

// The text and finish of a chunk's first choice; none when the chunk has no choice.
struct ChunkChoice {
  std::string text;
  bool final = false;
};

base::Result<std::optional<ChunkChoice>> read_chat_chunk(std::string_view payload) {
  const Json chunk = VTRY(base::parse_json(payload));
  if (!chunk.is_object()) return base::fail("expected a chat completion chunk object");
  const auto choices = chunk.find("choices");
  if (choices == chunk.end()) return std::optional<ChunkChoice>();
  if (!choices->is_array()) return base::fail("invalid type for `choices`, expected an array");
  if (choices->empty()) return std::optional<ChunkChoice>();
  const Json& first = choices->front();
  if (!first.is_object()) return base::fail("invalid type for a choice, expected an object");
  ChunkChoice out;
  if (const auto finish = first.find("finish_reason"); finish != first.end() && !finish->is_null()) {
    if (!finish->is_string()) return base::fail("invalid type for `finish_reason`, expected a string");
    out.final = true;
  }
  if (const auto delta = first.find("delta"); delta != first.end()) {
    if (!delta->is_object()) return base::fail("invalid type for `delta`, expected an object");
    if (const auto content = delta->find("content"); content != delta->end() && !content->is_null()) {
      if (!content->is_string()) return base::fail("invalid type for `content`, expected a string");
      out.text = content->get<std::string>();
    }
  }
  return std::optional<ChunkChoice>(std::move(out));
}

class OpenAiTokenStream final : public TokenStream {
 public:
  explicit OpenAiTokenStream(std::unique_ptr<net::HttpStream> http) : http_(std::move(http)) {}

  base::Result<std::optional<StreamToken>> next(std::stop_token stop) override {
    while (http_) {
      auto line = lines_.next_line();
      if (!line) return end_with(std::move(line).error());
      if (*line) {
        if (auto token = token_of(**line)) return std::move(*token);
        continue;
      }
      auto piece = http_->next(stop);
      if (!piece) return end_with(std::move(piece).error());
      if (!*piece) {
        // The body ended without a final chunk: the answer ends here all the same.
        http_.reset();
        return std::optional<StreamToken>(StreamToken{"", true});
      }
      if (auto fed = lines_.feed(**piece); !fed) return end_with(std::move(fed).error());
    }
    return std::optional<StreamToken>();
  }

 private:
  base::Result<std::optional<StreamToken>> end_with(base::Error cause) {
    http_.reset();
    return base::fail(base::Error::wrap("inference stream read error", std::move(cause)));
  }

  std::optional<std::optional<StreamToken>> token_of(std::string_view line) {
    const auto data = net::sse_data_payload(line);
    if (!data) return std::nullopt;
    const std::string_view payload = base::trim_unicode(*data);
    if (payload.empty()) return std::nullopt;
    if (payload == "[DONE]") {
      http_.reset();
      return std::optional<StreamToken>(StreamToken{"", true});
    }
    auto choice = read_chat_chunk(payload);
    if (!choice) {
      log::debug(kOpenAiCompatTarget, "skipping unparseable chunk from the inference endpoint",
                 {log::text("payload", std::string(payload)), log::text("error", choice.error().chain())});
      return std::nullopt;
    }
    if (!*choice || ((*choice)->text.empty() && !(*choice)->final)) return std::nullopt;
    if ((*choice)->final) http_.reset();  // events after the finish are never read
    return std::optional<StreamToken>(StreamToken{std::move((*choice)->text), (*choice)->final});
  }

  std::unique_ptr<net::HttpStream> http_;  // none once the stream has ended
  net::EventLineReader lines_;
};

}  // namespace

std::unique_ptr<TokenStream> openai_sse_stream(std::unique_ptr<net::HttpStream> http) {
  return std::make_unique<OpenAiTokenStream>(std::move(http));
}

}  // namespace vantlecor::inference

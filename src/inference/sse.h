// Reading an OpenAI-compatible endpoint's streamed answer: one token per chunk event, the
// answer's end at a finish reason, at "[DONE]" or at the end of the body.
#pragma once

#include <memory>

#include "inference/mod.h"

namespace vantlecor::net {
class HttpStream;
}

namespace vantlecor::inference {

// A stream over a successful streamed response; it owns the exchange and releases it when it
// ends or is dropped. Read on the consumer's thread.
std::unique_ptr<TokenStream> openai_sse_stream(std::unique_ptr<net::HttpStream> http);

}  // namespace vantlecor::inference

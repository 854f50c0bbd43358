#include "inference/completion.h"

namespace vantlecor::inference {

CompletionOptions completion_options_default() {
  CompletionOptions options;
  options.stop.assign(std::begin(kDefaultStopTexts), std::end(kDefaultStopTexts));
  options.max_tokens = 1024;
  options.temperature = 0.7f;
  options.cache_prompt = true;
  options.interactive = false;
  options.ignore_eos = false;
  return options;
}

CompletionOptions completion_options_for(const InferenceBackend& backend) {
  CompletionOptions options = completion_options_default();
  options.stop = backend.profile().stop_sequences;
  return options;
}

}  // namespace vantlecor::inference

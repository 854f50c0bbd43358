// The model folder tree and the default sections that point into it.
#include "config/model_paths.h"

#include <system_error>

#include "platform/paths.h"

namespace vantlecor::config {

std::filesystem::path app_data_or_relative() {
  auto root = platform::app_data_dir();
  return root ? *root : std::filesystem::path(platform::kAppFolderName);
}

std::filesystem::path models_dir(const std::filesystem::path& app_data) { return app_data / "models"; }
std::filesystem::path models_dir() { return models_dir(app_data_or_relative()); }

InferenceConfig models_inference_paths(const std::filesystem::path& app_data) {
  InferenceConfig c;
  c.enabled = true;
  c.binary_path = models_dir(app_data) / "inference" / kLlamaServerFile;
  c.model_path = models_dir(app_data) / "inference" / kDefaultLlmFile;
  c.context_size = 4096;
  c.endpoint = UserEndpointConfig{};
  return c;
}
InferenceConfig models_inference_paths() { return models_inference_paths(app_data_or_relative()); }

EmbeddingConfig models_embed_paths(const std::filesystem::path& app_data) {
  EmbeddingConfig c;
  c.enabled = true;
  c.model_path = models_dir(app_data) / "embed" / "model.onnx";
  c.tokenizer_path = models_dir(app_data) / "embed" / "tokenizer.json";
  c.sqlite_vec_path = app_data / "sqlite-vec" / kSqliteVecFile;
  return c;
}
EmbeddingConfig models_embed_paths() { return models_embed_paths(app_data_or_relative()); }

EmbeddingConfig models_embed_paths_in(const std::filesystem::path& models) {
  EmbeddingConfig c = models_embed_paths();
  c.model_path = models / "embed" / "model.onnx";
  c.tokenizer_path = models / "embed" / "tokenizer.json";
  return c;
}

TranscriptionConfig models_whisper_paths(const std::filesystem::path& app_data) {
  TranscriptionConfig c;
  c.binary_path = models_dir(app_data) / "whisper" / kWhisperServerFile;
  c.model_path = models_dir(app_data) / "whisper" / kDefaultWhisperModelFile;
  return c;
}
TranscriptionConfig models_whisper_paths() { return models_whisper_paths(app_data_or_relative()); }

bool whisper_model_installed(const std::filesystem::path& models) {
  std::error_code ec;
  const std::filesystem::path folder = models / "whisper";
  if (std::filesystem::exists(folder / kDefaultWhisperModelFile, ec)) return true;
  return std::filesystem::exists(folder / kTinyWhisperModelFile, ec);
}
bool whisper_model_installed() { return whisper_model_installed(models_dir()); }

}  // namespace vantlecor::config

// Where the on-device model files live under the application data folder, and the
// default settings sections that point at them. Every builder has a form rooted at an
// explicit folder (for tests and callers that already know it) and one that finds the
// application data folder itself, falling back to the relative folder "VantlecorDesktop".
#pragma once

#include <filesystem>

#include "config/config.h"

namespace vantlecor::config {

// File names of the model tree. Where the original platform names a Windows program or
// library, these are its Linux equivalents.
inline constexpr const char* kLlamaServerFile = "llama-server";
inline constexpr const char* kDefaultLlmFile = "Qwen3.5-4B-UD-Q4_K_XL.gguf";
inline constexpr const char* kWhisperServerFile = "whisper-server";
inline constexpr const char* kDefaultWhisperModelFile = "ggml-base.en.bin";
inline constexpr const char* kTinyWhisperModelFile = "ggml-tiny.en.bin";
inline constexpr const char* kSqliteVecFile = "vec0.so";

// The application data folder, or the relative folder "VantlecorDesktop" when the
// platform folder cannot be determined.
std::filesystem::path app_data_or_relative();

std::filesystem::path models_dir();
std::filesystem::path models_dir(const std::filesystem::path& app_data);

InferenceConfig models_inference_paths();
InferenceConfig models_inference_paths(const std::filesystem::path& app_data);
EmbeddingConfig models_embed_paths();
EmbeddingConfig models_embed_paths(const std::filesystem::path& app_data);
// The embedding section's model and tokenizer in the "embed" folder of the models folder
// `models` (the rest as models_embed_paths gives it).
EmbeddingConfig models_embed_paths_in(const std::filesystem::path& models);
TranscriptionConfig models_whisper_paths();
TranscriptionConfig models_whisper_paths(const std::filesystem::path& app_data);

// Whether the "whisper" folder of the models folder `models` holds a speech model: the base
// English file, else the tiny one. Touches the file system each call; unreadable means absent.
bool whisper_model_installed(const std::filesystem::path& models);
bool whisper_model_installed();

}  // namespace vantlecor::config

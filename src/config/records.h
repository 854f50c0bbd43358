// Record and enumeration descriptions of the settings (internal to the config module).
#pragma once

#include "config/config.h"
#include "config/record_io.h"

namespace vantlecor::config::io {

#define VCFG_ENUM(E)                                  \
  template <>                                         \
  struct EnumDef<E> {                                 \
    static std::span<const std::string_view> names(); \
  }
VCFG_ENUM(PrivacyFilterStrictness);
VCFG_ENUM(GpuMode);
VCFG_ENUM(TranscriptionBackend);
VCFG_ENUM(DictationCleanup);
#undef VCFG_ENUM

// A record whose absent-key values are its member initialisers.
#define VCFG_RECORD(T)                 \
  template <>                          \
  struct RecordDef<T> {                \
    static RecordFields fields();      \
    static T missing() { return T{}; } \
  }
VCFG_RECORD(UserEndpointConfig);
VCFG_RECORD(InferenceConfig);
VCFG_RECORD(CloudInferenceConfig);
VCFG_RECORD(EmbeddingConfig);
VCFG_RECORD(DocumentIndexerConfig);
VCFG_RECORD(SaveLocation);
VCFG_RECORD(DocumentOutputConfig);
VCFG_RECORD(DictationSnippet);
VCFG_RECORD(LearnedCorrection);
VCFG_RECORD(TranscriptionConfig);
VCFG_RECORD(ShortcutsConfig);
VCFG_RECORD(SystemAudioDictationConfig);
VCFG_RECORD(PrivacyControlsConfig);
VCFG_RECORD(ScreenshotCaptureConfig);
VCFG_RECORD(DetectorConfig);
VCFG_RECORD(DetectorsConfig);
VCFG_RECORD(SidekickConfig);
VCFG_RECORD(LauncherDockConfig);
VCFG_RECORD(SyncConfig);
VCFG_RECORD(McpConfig);
VCFG_RECORD(CustomThemeConfig);
VCFG_RECORD(CustomThemeSaved);
#undef VCFG_RECORD

template <>
struct RecordDef<Config> {
  static RecordFields fields();
  static Config missing();
};

}  // namespace vantlecor::config::io

// The one description of every settings record: its fields in declaration order, their
// keys, aliases, rules and which are required. Every form is read and written from these.
#include "config/records.h"

#include "config/model_paths.h"

namespace vantlecor::config::io {

namespace {

constexpr bool kRequired = true;

template <class Rec, class M, M Rec::*Member, class Rule>
constexpr FieldOps make_write_only(std::string_view key) {
  FieldOps f = make_field<Rec, M, Member, Rule>(key);
  f.write_only = true;
  return f;
}

}  // namespace

// ---- enumerations --------------------------------------------------------------------

std::span<const std::string_view> EnumDef<PrivacyFilterStrictness>::names() {
  static constexpr std::string_view n[] = {"Strict", "Balanced"};
  return n;
}
std::span<const std::string_view> EnumDef<GpuMode>::names() {
  static constexpr std::string_view n[] = {"auto", "on", "off"};
  return n;
}
std::span<const std::string_view> EnumDef<TranscriptionBackend>::names() {
  static constexpr std::string_view n[] = {"Local", "Cloud"};
  return n;
}
std::span<const std::string_view> EnumDef<DictationCleanup>::names() {
  static constexpr std::string_view n[] = {"Off", "Light", "Smart"};
  return n;
}

// ---- inference, embedding, cloud -----------------------------------------------------

RecordFields RecordDef<UserEndpointConfig>::fields() {
  using R = UserEndpointConfig;
  static constexpr FieldOps f[] = {
      VCFG_FIELD(R, enabled, Bool, kRequired),       VCFG_FIELD(R, base_url, Str, kRequired),
      VCFG_FIELD(R, model, Str, kRequired),          VCFG_FIELD(R, verified, Bool),
      VCFG_FIELD(R, context_tokens, U32, kRequired),
  };
  return {"UserEndpointConfig", f};
}

RecordFields RecordDef<InferenceConfig>::fields() {
  using R = InferenceConfig;
  static constexpr FieldOps f[] = {
      VCFG_FIELD(R, enabled, Bool, kRequired),    VCFG_FIELD(R, binary_path, Path, kRequired),
      VCFG_FIELD(R, model_path, Path, kRequired), VCFG_FIELD(R, context_size, U32, kRequired),
      VCFG_FIELD(R, gpu_layers, Opt<U32>),        VCFG_FIELD(R, threads, Opt<U32>),
      VCFG_FIELD(R, threads_batch, Opt<U32>),     VCFG_FIELD(R, endpoint, Record<UserEndpointConfig>),
  };
  return {"InferenceConfig", f};
}

RecordFields RecordDef<CloudInferenceConfig>::fields() {
  using R = CloudInferenceConfig;
  static constexpr FieldOps f[] = {
      VCFG_FIELD(R, enabled, Bool),
      VCFG_FIELD(R, api_base_url, Str),
  };
  return {"CloudInferenceConfig", f};
}

RecordFields RecordDef<EmbeddingConfig>::fields() {
  using R = EmbeddingConfig;
  static constexpr FieldOps f[] = {
      VCFG_FIELD(R, enabled, Bool, kRequired),
      VCFG_FIELD(R, model_path, Path, kRequired),
      VCFG_FIELD(R, tokenizer_path, Path, kRequired),
      VCFG_FIELD(R, sqlite_vec_path, Path, kRequired),
  };
  return {"EmbeddingConfig", f};
}

// ---- documents -----------------------------------------------------------------------

RecordFields RecordDef<DocumentIndexerConfig>::fields() {
  using R = DocumentIndexerConfig;
  static constexpr FieldOps f[] = {
      VCFG_FIELD(R, enabled, Bool),
      VCFG_FIELD(R, folders, List<Path>),
      VCFG_FIELD(R, auto_seeded_folder, Opt<Path>),
      VCFG_FIELD(R, exclude_patterns, List<Str>),
      VCFG_FIELD(R, indexed_extensions, List<Str>),
      VCFG_FIELD(R, pause_on_battery, Bool),
  };
  return {"DocumentIndexerConfig", f};
}

RecordFields RecordDef<SaveLocation>::fields() {
  using R = SaveLocation;
  static constexpr FieldOps f[] = {
      VCFG_FIELD(R, label, Str, kRequired),
      VCFG_FIELD(R, path, Path, kRequired),
  };
  return {"SaveLocation", f};
}

RecordFields RecordDef<DocumentOutputConfig>::fields() {
  using R = DocumentOutputConfig;
  static constexpr FieldOps f[] = {
      VCFG_FIELD(R, save_locations, List<Record<SaveLocation>>),
      VCFG_FIELD(R, default_index, Opt<Usize>),
  };
  return {"DocumentOutputConfig", f};
}

// ---- transcription, dictation, shortcuts ---------------------------------------------

RecordFields RecordDef<DictationSnippet>::fields() {
  using R = DictationSnippet;
  static constexpr FieldOps f[] = {
      VCFG_FIELD(R, trigger, Str, kRequired),
      VCFG_FIELD(R, expansion, Str, kRequired),
  };
  return {"DictationSnippet", f};
}

RecordFields RecordDef<LearnedCorrection>::fields() {
  using R = LearnedCorrection;
  static constexpr FieldOps f[] = {
      VCFG_FIELD(R, from, Str, kRequired),
      VCFG_FIELD(R, to, Str, kRequired),
  };
  return {"LearnedCorrection", f};
}

RecordFields RecordDef<TranscriptionConfig>::fields() {
  using R = TranscriptionConfig;
  static constexpr FieldOps f[] = {
      VCFG_FIELD(R, enabled, Bool),
      VCFG_FIELD(R, binary_path, Path, kRequired),
      VCFG_FIELD(R, model_path, Path, kRequired),
      VCFG_FIELD(R, port, U16),
      VCFG_FIELD(R, capture_system_audio, Bool),
      VCFG_FIELD(R, capture_microphone, Bool),
      VCFG_FIELD(R, gpu_mode, Enum<GpuMode>),
      VCFG_FIELD(R, custom_vocabulary, List<Str>),
      VCFG_FIELD(R, learned_corrections, List<Record<LearnedCorrection>>),
      VCFG_FIELD(R, backend, Enum<TranscriptionBackend>),
      VCFG_FIELD(R, save_history, Bool),
      VCFG_FIELD(R, meeting_backend, Enum<TranscriptionBackend>),
      VCFG_FIELD(R, live_hud, Bool),
      VCFG_FIELD(R, echo_cancellation, Bool),
      VCFG_FIELD(R, cleanup, Enum<DictationCleanup>),
      VCFG_FIELD(R, command_edits_selection, Bool),
      VCFG_FIELD(R, snippets, List<Record<DictationSnippet>>),
      VCFG_FIELD(R, translation_language, Opt<Str>),
      VCFG_FIELD(R, silence_autostop_ms, U64),
  };
  return {"TranscriptionConfig", f};
}

RecordFields RecordDef<ShortcutsConfig>::fields() {
  using R = ShortcutsConfig;
  static constexpr FieldOps f[] = {
      VCFG_FIELD(R, recording_toggle, Str),
      VCFG_FIELD(R, recording_mark, Str),
      VCFG_FIELD(R, sidekick_invoke, Str),
      VCFG_FIELD(R, dictate_verbatim, Str, false, "dictate_hold", "dictate_verbatim_hold"),
      VCFG_FIELD(R, dictate_command, Str),
      VCFG_FIELD(R, dictate_translate, Str),
      VCFG_FIELD(R, dictate_system_audio, Str),
      VCFG_FIELD(R, compose, Str),
  };
  return {"ShortcutsConfig", f};
}

RecordFields RecordDef<SystemAudioDictationConfig>::fields() {
  using R = SystemAudioDictationConfig;
  static constexpr FieldOps f[] = {
      VCFG_FIELD(R, include_microphone, Bool),
      VCFG_FIELD(R, timestamps, Bool),
  };
  return {"SystemAudioDictationConfig", f};
}

// ---- capture and privacy -------------------------------------------------------------

RecordFields RecordDef<PrivacyControlsConfig>::fields() {
  using R = PrivacyControlsConfig;
  static constexpr FieldOps f[] = {
      VCFG_FIELD(R, excluded_apps, List<Str>),
      VCFG_FIELD(R, excluded_domains, List<Str>),
  };
  return {"PrivacyControlsConfig", f};
}

RecordFields RecordDef<ScreenshotCaptureConfig>::fields() {
  using R = ScreenshotCaptureConfig;
  static constexpr FieldOps f[] = {
      VCFG_FIELD(R, enabled, Bool),       VCFG_FIELD(R, consented_at, Opt<Str>), VCFG_FIELD(R, retention_days, U32),
      VCFG_FIELD(R, max_storage_mb, U32), VCFG_FIELD(R, min_free_disk_mb, U32),
  };
  return {"ScreenshotCaptureConfig", f};
}

// ---- interface, detectors, connections -----------------------------------------------

RecordFields RecordDef<DetectorConfig>::fields() {
  using R = DetectorConfig;
  static constexpr FieldOps f[] = {
      VCFG_FIELD(R, enabled, Bool),
      VCFG_FIELD(R, auto_act, Bool),
  };
  return {"DetectorConfig", f};
}

RecordFields RecordDef<DetectorsConfig>::fields() {
  using R = DetectorsConfig;
  using D = Record<DetectorConfig>;
  static constexpr FieldOps f[] = {
      VCFG_FIELD(R, meeting, D),
      VCFG_FIELD(R, screen_actionable_item, D),
      VCFG_FIELD(R, meeting_prep, D),
      VCFG_FIELD(R, relationship_decay, D),
      VCFG_FIELD(R, deja_vu, D),
      VCFG_FIELD(R, composing, D),
      VCFG_FIELD(R, channel_commitment_due, D),
      VCFG_FIELD(R, calendar_standout, D),
      VCFG_FIELD(R, calendar_conflict, D),
      VCFG_FIELD(R, calendar_busy, D),
      VCFG_FIELD(R, calendar_milestone, D),
      VCFG_FIELD(R, calendar_deadline, D),
      VCFG_FIELD(R, awaiting_reply, D),
  };
  return {"DetectorsConfig", f};
}

RecordFields RecordDef<SidekickConfig>::fields() {
  using R = SidekickConfig;
  static constexpr FieldOps f[] = {
      VCFG_FIELD(R, min_interval_secs, U64), VCFG_FIELD(R, daily_max, U32),        VCFG_FIELD(R, toast_ttl_secs, U32),
      VCFG_FIELD(R, toast_position, Str),    VCFG_FIELD(R, quiet_hours_start, U8), VCFG_FIELD(R, quiet_hours_end, U8),
  };
  return {"SidekickConfig", f};
}

RecordFields RecordDef<LauncherDockConfig>::fields() {
  static constexpr FieldOps f[] = {VCFG_FIELD(LauncherDockConfig, enabled, Bool)};
  return {"LauncherDockConfig", f};
}

RecordFields RecordDef<SyncConfig>::fields() {
  static constexpr FieldOps f[] = {VCFG_FIELD(SyncConfig, wifi_only_backfill, Bool)};
  return {"SyncConfig", f};
}

RecordFields RecordDef<McpConfig>::fields() {
  using R = McpConfig;
  static constexpr FieldOps f[] = {
      VCFG_FIELD(R, enabled, Bool),
      VCFG_FIELD(R, consented_at, Opt<Str>),
      VCFG_FIELD(R, port, U16),
  };
  return {"McpConfig", f};
}

RecordFields RecordDef<CustomThemeConfig>::fields() {
  using R = CustomThemeConfig;
  static constexpr FieldOps f[] = {
      VCFG_FIELD(R, base, Str, kRequired), VCFG_FIELD(R, page, Str, kRequired),   VCFG_FIELD(R, card, Str, kRequired),
      VCFG_FIELD(R, text, Str, kRequired), VCFG_FIELD(R, accent, Str, kRequired),
  };
  return {"CustomThemeConfig", f};
}

RecordFields RecordDef<CustomThemeSaved>::fields() {
  using R = CustomThemeSaved;
  static constexpr FieldOps f[] = {
      VCFG_FIELD(R, light, Opt<Record<CustomThemeConfig>>),
      VCFG_FIELD(R, dark, Opt<Record<CustomThemeConfig>>),
  };
  return {"CustomThemeSaved", f};
}

// ---- the whole record ----------------------------------------------------------------

RecordFields RecordDef<Config>::fields() {
  using R = Config;
  static constexpr FieldOps f[] = {
      VCFG_FIELD(R, polling_interval_seconds, U32, kRequired),
      VCFG_FIELD(R, capture_enabled, Bool, kRequired),
      VCFG_FIELD(R, ocr_enabled, Bool),
      VCFG_FIELD(R, data_directory, Str, kRequired),
      VCFG_FIELD(R, privacy_filter_strictness, Enum<PrivacyFilterStrictness>, kRequired),
      VCFG_FIELD(R, inference, Record<InferenceConfig>),
      VCFG_FIELD(R, embedding, Record<EmbeddingConfig>),
      VCFG_FIELD(R, document_indexer, Record<DocumentIndexerConfig>),
      VCFG_FIELD(R, document_output, Record<DocumentOutputConfig>),
      VCFG_FIELD(R, transcription, Record<TranscriptionConfig>),
      VCFG_FIELD(R, cloud_inference, Record<CloudInferenceConfig>),
      VCFG_FIELD(R, cloud_message_analysis, Bool),
      VCFG_FIELD(R, ai_mode, Opt<Str>),
      VCFG_FIELD(R, privacy_controls, Record<PrivacyControlsConfig>),
      VCFG_FIELD(R, detectors, Record<DetectorsConfig>),
      VCFG_FIELD(R, theme, Opt<Str>),
      VCFG_FIELD(R, custom_theme, Opt<Record<CustomThemeConfig>>),
      VCFG_FIELD(R, custom_theme_saved, Opt<Record<CustomThemeSaved>>),
      VCFG_FIELD(R, setup_complete, Bool),
      VCFG_FIELD(R, autostart_enabled, Bool),
      VCFG_FIELD(R, quit_on_close, Bool),
      VCFG_FIELD(R, auto_check_updates, Bool),
      VCFG_FIELD(R, close_to_tray_hint_shown, Bool),
      VCFG_FIELD(R, has_seen_welcome, Bool),
      VCFG_FIELD(R, onboarding_coach_complete, Bool),
      VCFG_FIELD(R, onboarding_coach_last_chapter, I32),
      VCFG_FIELD(R, home_welcome_seen, Bool),
      VCFG_FIELD(R, sidekick, Record<SidekickConfig>),
      VCFG_FIELD(R, sync, Record<SyncConfig>),
      VCFG_FIELD(R, shortcuts, Record<ShortcutsConfig>),
      VCFG_FIELD(R, system_audio_dictation, Record<SystemAudioDictationConfig>),
      VCFG_FIELD(R, launcher_dock, Record<LauncherDockConfig>),
      VCFG_FIELD(R, mcp, Record<McpConfig>),
      VCFG_FIELD(R, screenshot_capture, Record<ScreenshotCaptureConfig>),
      VCFG_FIELD(R, hud_positions, HudMap),
      VCFG_FIELD(R, hud_layout_epoch, U32),
      make_write_only<R, std::string, &R::db_path, Str>("db_path"),
  };
  return {"Config", f};
}

// Absent top-level keys take whole section defaults, which for the model sections point
// into the application data folder.
Config RecordDef<Config>::missing() {
  Config c;
  const auto root = app_data_or_relative();
  c.inference = models_inference_paths(root);
  c.embedding = models_embed_paths(root);
  c.transcription = models_whisper_paths(root);
  c.hud_layout_epoch = 0;
  c.db_path.clear();
  return c;
}

}  // namespace vantlecor::config::io

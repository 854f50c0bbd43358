// The settings record of one vault and its section records.
//
// Member initialisers hold the value a member takes when its key is absent from a stored
// section (so `SidekickConfig{}` is what an empty `sidekick` object reads as). The default
// record of a new vault is `config_default()`; section defaults that differ from the
// absent-key values have their own builders below (`sidekick_defaults`, the model-path
// builders in model_paths.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vantlecor::config {

enum class PrivacyFilterStrictness : std::uint8_t { Strict = 0, Balanced = 1 };
enum class GpuMode : std::uint8_t { Auto = 0, On = 1, Off = 2 };
enum class TranscriptionBackend : std::uint8_t { Local = 0, Cloud = 1 };
enum class DictationCleanup : std::uint8_t { Off = 0, Light = 1, Smart = 2 };

// The user's own OpenAI-compatible model server.
struct UserEndpointConfig {
  bool enabled = false;
  std::string base_url;
  std::string model;
  bool verified = false;
  std::uint32_t context_tokens = 4096;
  bool operator==(const UserEndpointConfig&) const = default;
};

// The local model server and its model. `enabled`, both paths and `context_size` are
// required when the section is present.
struct InferenceConfig {
  bool enabled = true;
  std::filesystem::path binary_path;
  std::filesystem::path model_path;
  std::uint32_t context_size = 4096;
  std::optional<std::uint32_t> gpu_layers;
  std::optional<std::uint32_t> threads;
  std::optional<std::uint32_t> threads_batch;
  UserEndpointConfig endpoint;
  bool operator==(const InferenceConfig&) const = default;
};

// The cloud service's built-in https origin (config/cloud_address.h), the default of
// `api_base_url`.
std::string default_api_base_url_text();

struct CloudInferenceConfig {
  bool enabled = true;
  std::string api_base_url = default_api_base_url_text();
  bool operator==(const CloudInferenceConfig&) const = default;
};

struct DictationSnippet {
  std::string trigger;
  std::string expansion;
  bool operator==(const DictationSnippet&) const = default;
};

struct LearnedCorrection {
  std::string from;
  std::string to;
  bool operator==(const LearnedCorrection&) const = default;
};

// Speech recognition, dictation and meeting transcription. Both paths are required.
struct TranscriptionConfig {
  bool enabled = true;
  std::filesystem::path binary_path;
  std::filesystem::path model_path;
  std::uint16_t port = 11435;
  bool capture_system_audio = true;
  bool capture_microphone = true;
  GpuMode gpu_mode = GpuMode::Auto;
  std::vector<std::string> custom_vocabulary;
  std::vector<LearnedCorrection> learned_corrections;
  TranscriptionBackend backend = TranscriptionBackend::Cloud;
  bool save_history = true;
  TranscriptionBackend meeting_backend = TranscriptionBackend::Local;
  bool live_hud = false;
  bool echo_cancellation = false;
  DictationCleanup cleanup = DictationCleanup::Smart;
  bool command_edits_selection = true;
  std::vector<DictationSnippet> snippets;
  std::optional<std::string> translation_language;
  std::uint64_t silence_autostop_ms = 12000;
  bool operator==(const TranscriptionConfig&) const = default;
};

// Global key chords, stored exactly as written.
struct ShortcutsConfig {
  std::string recording_toggle = "Ctrl+Shift+R";
  std::string recording_mark = "Ctrl+Shift+M";
  std::string sidekick_invoke = "Ctrl+Shift+S";
  std::string dictate_verbatim = "Ctrl+Win";
  std::string dictate_command = "Alt+Win";
  std::string dictate_translate = "Shift+Win";
  std::string dictate_system_audio = "Ctrl+Alt+G";
  std::string compose = "LeftCtrl";
  bool operator==(const ShortcutsConfig&) const = default;
};

struct SystemAudioDictationConfig {
  bool include_microphone = false;
  bool timestamps = true;
  bool operator==(const SystemAudioDictationConfig&) const = default;
};

// Default lists. Executable names are data and stay as written.
std::vector<std::string> default_exclude_patterns();    // 15 entries
std::vector<std::string> default_indexed_extensions();  // 10 entries
std::vector<std::string> forced_excluded_apps();        // 20 password managers
std::vector<std::string> default_excluded_apps();       // 15 editors/terminals + the forced 20

struct PrivacyControlsConfig {
  std::vector<std::string> excluded_apps = default_excluded_apps();
  std::vector<std::string> excluded_domains;
  bool operator==(const PrivacyControlsConfig&) const = default;
};

struct ScreenshotCaptureConfig {
  bool enabled = false;
  std::optional<std::string> consented_at;
  std::uint32_t retention_days = 30;
  std::uint32_t max_storage_mb = 15360;
  std::uint32_t min_free_disk_mb = 2048;
  bool operator==(const ScreenshotCaptureConfig&) const = default;
};

// All four members are required when the section is present.
struct EmbeddingConfig {
  bool enabled = true;
  std::filesystem::path model_path;
  std::filesystem::path tokenizer_path;
  std::filesystem::path sqlite_vec_path;
  bool operator==(const EmbeddingConfig&) const = default;
};

struct DocumentIndexerConfig {
  bool enabled = true;
  std::vector<std::filesystem::path> folders;
  std::optional<std::filesystem::path> auto_seeded_folder;
  std::vector<std::string> exclude_patterns = default_exclude_patterns();
  std::vector<std::string> indexed_extensions = default_indexed_extensions();
  bool pause_on_battery = true;
  bool operator==(const DocumentIndexerConfig&) const = default;
};

struct SaveLocation {
  std::string label;
  std::filesystem::path path;
  bool operator==(const SaveLocation&) const = default;
};

struct DocumentOutputConfig {
  std::vector<SaveLocation> save_locations;
  std::optional<std::uint64_t> default_index;
  bool operator==(const DocumentOutputConfig&) const = default;
};

struct DetectorConfig {
  bool enabled = true;
  bool auto_act = false;
  bool operator==(const DetectorConfig&) const = default;
};

// Initialisers are the values of an absent detector entry (six detectors start off).
struct DetectorsConfig {
  DetectorConfig meeting{true, false};
  DetectorConfig screen_actionable_item{false, false};
  DetectorConfig meeting_prep{false, false};
  DetectorConfig relationship_decay{false, false};
  DetectorConfig deja_vu{false, false};
  DetectorConfig composing{false, false};
  DetectorConfig channel_commitment_due{false, false};
  DetectorConfig calendar_standout{true, false};
  DetectorConfig calendar_conflict{true, false};
  DetectorConfig calendar_busy{true, false};
  DetectorConfig calendar_milestone{true, false};
  DetectorConfig calendar_deadline{true, false};
  DetectorConfig awaiting_reply{true, false};
  bool operator==(const DetectorsConfig&) const = default;
};

// Initialisers are the absent-key values; the section default (`sidekick_defaults`)
// starts quiet hours at 22 instead of 0.
struct SidekickConfig {
  std::uint64_t min_interval_secs = 300;
  std::uint32_t daily_max = 6;
  std::uint32_t toast_ttl_secs = 15;
  std::string toast_position = "top-right";
  std::uint8_t quiet_hours_start = 0;
  std::uint8_t quiet_hours_end = 8;
  bool operator==(const SidekickConfig&) const = default;
};
SidekickConfig sidekick_defaults();

struct LauncherDockConfig {
  bool enabled = true;
  bool operator==(const LauncherDockConfig&) const = default;
};

struct SyncConfig {
  bool wifi_only_backfill = false;
  bool operator==(const SyncConfig&) const = default;
};

struct McpConfig {
  bool enabled = false;
  std::optional<std::string> consented_at;
  std::uint16_t port = 52780;
  bool operator==(const McpConfig&) const = default;
};

// All five colours are required when a theme is given.
struct CustomThemeConfig {
  std::string base;
  std::string page;
  std::string card;
  std::string text;
  std::string accent;
  bool operator==(const CustomThemeConfig&) const = default;
};

struct CustomThemeSaved {
  std::optional<CustomThemeConfig> light;
  std::optional<CustomThemeConfig> dark;
  bool operator==(const CustomThemeSaved&) const = default;
};

// Where the user left a heads-up window, in logical pixels. Always finite.
struct HudPosition {
  double x = 0;
  double y = 0;
  bool operator==(const HudPosition&) const = default;
};
using HudPositions = std::unordered_map<std::string, HudPosition>;

// The HUD layout generation that stored positions must belong to.
inline constexpr std::uint32_t kHudLayoutEpoch = 4;

// The settings record. Member order is the order of the text form and the position of
// each member in the array form; `db_path` is written last and never read.
struct Config {
  std::uint32_t polling_interval_seconds = 10;
  bool capture_enabled = true;
  bool ocr_enabled = true;
  std::string data_directory;
  PrivacyFilterStrictness privacy_filter_strictness = PrivacyFilterStrictness::Strict;
  InferenceConfig inference;
  EmbeddingConfig embedding;
  DocumentIndexerConfig document_indexer;
  DocumentOutputConfig document_output;
  TranscriptionConfig transcription;
  CloudInferenceConfig cloud_inference;
  bool cloud_message_analysis = false;
  std::optional<std::string> ai_mode;
  PrivacyControlsConfig privacy_controls;
  DetectorsConfig detectors;
  std::optional<std::string> theme;
  std::optional<CustomThemeConfig> custom_theme;
  std::optional<CustomThemeSaved> custom_theme_saved;
  bool setup_complete = false;
  bool autostart_enabled = true;
  bool quit_on_close = false;
  bool auto_check_updates = true;
  bool close_to_tray_hint_shown = false;
  bool has_seen_welcome = false;
  bool onboarding_coach_complete = false;
  std::int32_t onboarding_coach_last_chapter = 0;
  bool home_welcome_seen = false;
  SidekickConfig sidekick = sidekick_defaults();
  SyncConfig sync;
  ShortcutsConfig shortcuts;
  SystemAudioDictationConfig system_audio_dictation;
  LauncherDockConfig launcher_dock;
  McpConfig mcp;
  ScreenshotCaptureConfig screenshot_capture;
  HudPositions hud_positions;
  std::uint32_t hud_layout_epoch = 0;
  std::string db_path;  // filled only in copies handed to the web UI
  bool operator==(const Config&) const = default;
};

// The record of a vault that has no settings file yet: data folder, model paths and
// every section at its default, HUD layout at the current generation.
Config config_default();
// The same, rooted at an explicit application data folder.
Config config_default(const std::filesystem::path& app_data);

// Cloud-drive folders that exist on this machine, as save locations (at most five):
// "My Drive", "Google Drive", "Dropbox" and "OneDrive" in the home folder, then the folder
// named by the "OneDrive" environment variable; each existing folder listed once.
std::vector<SaveLocation> default_save_locations();
std::vector<SaveLocation> default_save_locations(const std::optional<std::filesystem::path>& profile,
                                                 const std::optional<std::string>& onedrive_env);

}  // namespace vantlecor::config

// The note extractor's scheduler: every 5 s (30 s on battery) it looks at the note buffer and,
// once 5 texts have gathered or the oldest has waited 30 s, drains it and has the cloud model
// pick out durable facts about the user, stored as Active or Pending notes and never twice.
// With no vault, cloud AI off, no cloud address or no session, a due batch is discarded.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "inbound/cloud_settings.h"
#include "inference/cloud.h"
#include "note_extractor/buffer.h"

namespace vantlecor::storage {
struct Storage;
}

namespace vantlecor::inbound {

inline constexpr const char* kNoteSchedulerTarget = "vantlecor_desktop_lib::note_extractor::scheduler";
inline constexpr const char* kNoteExtractorTarget = "vantlecor_desktop_lib::note_extractor::extractor";
inline constexpr std::chrono::seconds kNoteTick{5};
inline constexpr std::chrono::seconds kNoteTickOnBattery{30};
inline constexpr std::size_t kNoteCountTrigger = 5;
inline constexpr std::chrono::seconds kNoteIdleTrigger{30};
inline constexpr std::chrono::seconds kNoteCallLimit{20};

// What each tick reads afresh. `storage` and `cloud_settings` give nothing while no vault is
// mounted; `valid_jwt` refreshes an expired session.
struct NoteSchedulerSteps {
  note_extractor::NoteBuffer* buffer = nullptr;  // none: the process's buffer
  std::function<std::shared_ptr<storage::Storage>()> storage;
  std::function<std::optional<CloudSettingsCopy>()> cloud_settings;
  std::function<base::Result<std::string>(std::string_view base_url)> valid_jwt;
  std::function<bool()> on_battery;
  // How the cloud is reached; its own time limit stays above the batch's 20 s, so the batch's
  // limit on `clock` is the one that ends a slow answer.
  inference::CloudCallOptions cloud_options{.timeout = std::chrono::seconds(25)};
  base::Clock* clock = &base::real_clock();
};

// One batch over drained items: the known notes listed, the prompt, the cloud call (at most
// 20 s on `clock` for the whole answer), and each candidate dropped, counted as a repeat of a
// known note (reinforcing it) or stored. Every outcome is logged; nothing is returned.
void note_extractor_run_batch(storage::Storage& storage, std::string_view base_url, std::string_view session_token,
                              std::vector<note_extractor::BufferedNote> items, const NoteSchedulerSteps& steps,
                              std::stop_token stop = {});

// One look at the buffer and, when due, one batch (or the discard of a batch that cannot run).
void note_extractor_tick(const NoteSchedulerSteps& steps, std::stop_token stop = {});

// The scheduler's loop: sleeps a tick's length on `clock`, then ticks, until stopped.
void note_extractor_scheduler(const NoteSchedulerSteps& steps, std::stop_token stop);

}  // namespace vantlecor::inbound

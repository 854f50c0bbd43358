// Chat turns from the screen: a captured chat window's recent, dated part is read by a model
// (the cloud when signed in with cloud AI, else the local model under a grammar), each turn is
// grounded in the capture and dated against the capture time, the owner's own turns are
// marked, and every turn is stored once in captured_messages. In a one-to-one chat a nickname
// the owner uses for the other person becomes a pending note. Logs to "inference::turns".
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "inbound/chat_turn_extractor.h"
#include "inbound/cloud_settings.h"
#include "inference/cloud.h"
#include "inference/mod.h"

namespace vantlecor::storage {
struct Storage;
}

namespace vantlecor::inbound {

inline constexpr const char* kTurnsTarget = "inference::turns";

// What a run reads afresh each time, set once by whoever starts runs and shared read-only.
// `cloud_settings` and `storage` give nothing while no vault is mounted; `stored_jwt` the
// session token as stored (never refreshed here), none when signed out. `local_backend` makes
// the local model ready (starting it when needed) and hands it out, the backend slot held for
// reading while the handle lives; an error or a null handle means no local model for this call,
// and an empty function that no backend slot is registered.
struct ChatTurnSteps {
  std::function<std::optional<CloudSettingsCopy>()> cloud_settings;
  std::function<std::optional<std::string>()> stored_jwt;
  std::function<std::shared_ptr<storage::Storage>()> storage;
  std::function<base::Result<std::shared_ptr<inference::InferenceBackend>>()> local_backend;
  // How the cloud chat is reached; the default: the program's allowlist and quota record.
  inference::CloudCallOptions cloud_options{.timeout = inference::kCloudChatTimeout};
  base::Clock* clock = &base::real_clock();
};

// The run for one capture of a chat window, on a task of its own (it blocks on the models and
// the database): `text` is the window's whole text, `captured_at` the capture time and
// `source_id` the key the storage sink stores the capture under. Never fails: a failure ends
// the run with one debug line.
void run_chat_turn_extraction(const std::string& text, const std::string& app_name, const std::string& window_title,
                              base::SystemTime captured_at, const std::string& source_id, const ChatTurnSteps& steps);

// One capture as a run reads it.
struct ChatTurnInput {
  std::string text;
  std::string app_name;
  std::string window_title;
  base::SystemTime captured_at{};
  std::string source_id;
};

// The run after its set-up: the recent, dated part of the capture (the last 48 hours, and
// undated text) goes to the models unless it is what the thread's last run saw, or that run is
// less than 90 s old; the turns are marked, looked at for an owner alias, and stored with the
// extraction mark in one transaction. Errors: the should-run query, the writer lock, and the
// mark and insert steps (nothing of the run is stored then).
base::Status extract_and_store_turns(storage::Storage& storage, const ChatTurnInput& input,
                                     const TurnModelRoutes& routes, const std::vector<std::string>& owner_names,
                                     const base::Clock& clock);

// The conversation's key: the application name trimmed and lower-cased, "|", and the chat
// part of the title lower-cased: its second "|" piece trimmed when that is not blank, else
// the whole title trimmed.
std::string chat_thread_key(std::string_view app_name, std::string_view window_title);

// The other person of a one-to-one chat window ("Chat | Some Person | Some App"): the title,
// trimmed, starts with "Chat |" or "Chat|", and its second "|" piece, trimmed, is not empty
// and names no group ("+"). None otherwise.
std::optional<std::string> chat_partner_from_title(std::string_view window_title);

}  // namespace vantlecor::inbound

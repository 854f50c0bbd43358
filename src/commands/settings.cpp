// Commands of the vault's settings: reading, patching and replacing the whole record, the
// local model tier, the end of the first-run set-up and the default documents folder. Every
// command that changes the record goes through config_commit.
#include <nlohmann/json.hpp>

#include "auth/auth.h"
#include "base/log.h"
#include "base/state_store.h"
#include "base/text.h"
#include "base/thread_pool.h"
#include "commands/call.h"
#include "commands/families.h"
#include "config/conversions.h"
#include "config/model_paths.h"
#include "config/model_tiers.h"
#include "platform/paths.h"
#include "platform/shell.h"
#include "vault/lifecycle/activation.h"
#include "vault/lifecycle/services.h"
#include "vault/paths.h"
#include "vault/registry.h"
#include "vault/settings_commit.h"
#include "vault/settings_handle.h"
#include "vault/token_subject.h"

namespace vantlecor::commands {

namespace {

using vault::kConfigLogTarget;

constexpr std::string_view kNotSignedIn = "not signed in";

// The record as the web UI sees it: `db_path` names the vault's database file.
Answer record_answer(config::Config record, const std::string& user_id) {
  if (auto paths = vault::vault_paths(user_id)) record.db_path = base::utf8_lossy(paths->db.string());
  auto value = config::config_to_value(record);
  if (!value) return base::fail(value.error().message);
  return std::move(*value);
}

base::Result<vault::MountedVault> mounted(Call& call) {
  auto registry = VTRY(call.state<vault::VaultRegistry>("registry"));
  auto vault = vault::vault_active_snapshot(*registry);
  if (!vault) return base::fail(std::string(kNotSignedIn));
  return std::move(*vault);
}

// Mounts the vault of the stored session, if there is one still valid (the rule boot uses);
// every failure is only logged.
void mount_stored_session(const base::StateStore& app) {
  auto auth = app.get<auth::Auth>();
  auto token = auth ? auth->tokens().stored_jwt() : std::nullopt;
  if (!token) return;
  auto user_id = vault::jwt_subject_claim(*token);
  if (!user_id) {
    log::warn(kConfigLogTarget, "config_load: stored JWT has no parseable sub claim; returning defaults");
    return;
  }
  if (auto activated = vault::lifecycle::vault_activate(app, *user_id); !activated) {
    log::error(kConfigLogTarget, "config_load: vault activation failed; returning defaults",
               {log::text("error", activated.error().chain())});
  }
}

Answer config_load(Call& call) {
  auto registry = VTRY(call.state<vault::VaultRegistry>("registry"));
  auto vault = vault::vault_active_snapshot(*registry);
  if (!vault) {
    mount_stored_session(call.app());
    vault = vault::vault_active_snapshot(*registry);
  }
  if (vault) return record_answer(vault->config->copy(), vault->user_id_hash);
  auto value = config::config_to_value(config::config_default());
  if (!value) return base::fail(value.error().message);
  return std::move(*value);
}

Answer config_update(Call& call) {
  auto patch = VTRY(call.arg<Json>("patch"));
  const auto vault = VTRY(mounted(call));
  auto committed = VTRY(vault::config_commit(
      call.app(), vault, [&](const config::Config& live) { return config::config_apply_patch(live, patch); }));
  return record_answer(std::move(committed), vault.user_id_hash);
}

base::Result<config::Config> record_arg(Call& call) {
  return call.arg_read<config::Config>("config", [](const Json& v) { return config::config_from_value(v); });
}

Answer config_save(Call& call) {
  auto record = VTRY(record_arg(call));
  const auto vault = VTRY(mounted(call));
  VTRY(vault::config_commit(call.app(), vault, [&](const config::Config&) { return record; }));
  return nullptr;
}

Answer set_active_inference_model(Call& call) {
  const auto tier = VTRY(call.arg<std::string>("tier"));
  const auto file = VTRY(config::inference_tier_file_name(tier));
  std::optional<std::filesystem::path> model;
  if (file) model = config::models_dir() / "inference" / std::filesystem::path(*file);
  const auto vault = VTRY(mounted(call));
  VTRY(vault::config_commit(call.app(), vault, [&](config::Config live) -> base::Result<config::Config> {
    if (model) live.inference.model_path = *model;
    live.inference.enabled = model.has_value();
    return live;
  }));
  if (auto server = call.app().get<vault::lifecycle::LocalModelServer>()) {
    base::blocking_pool().post([server] { server->restart_for_config(); });
  }
  if (!model) return Json("cloud-only");
  return Json(base::utf8_lossy(model->string()));
}

// Brings the main window up on the home page, when there is one.
void show_home(const base::StateStore& app) {
  auto shell = app.get<platform::Shell>();
  if (!shell || !shell->window("main")) return;
  shell->surface("main");
  shell->emit("nav:goto", Json{{"path", "/home"}});
}

Answer wizard_complete(Call& call) {
  auto record = VTRY(record_arg(call));
  const auto vault = VTRY(mounted(call));
  VTRY(vault::config_commit(
      call.app(), vault, [&](const config::Config&) { return record; }, vault::IndexerRestart::WhenEnabledWithFolders));
  show_home(call.app());
  return nullptr;
}

Answer get_documents_path(Call&) {
  auto dir = platform::documents_dir();
  return Json(dir ? base::utf8_lossy(dir->string()) : std::string());
}

}  // namespace

void register_settings_commands(CommandRegistry& r) {
  r.add("config_load", config_load);
  r.add("config_update", config_update);
  r.add("config_save", config_save);
  r.add("set_active_inference_model", set_active_inference_model);
  r.add("wizard_complete", wizard_complete);
  r.add("get_documents_path", get_documents_path);
}

}  // namespace vantlecor::commands

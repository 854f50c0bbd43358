// The update commands: whether a newer version is published, and fetching, verifying and
// installing it, then restarting into it. The updater is the registered UpdaterProvider's, or
// one built from the build's configuration and the environment.
#include <cstdlib>

#include "base/error_kinds.h"
#include "base/log.h"
#include "base/text.h"
#include "base/version.h"
#include "commands/call.h"
#include "commands/families.h"
#include "platform/restart.h"
#include "platform/shell.h"
#include "platform/updater.h"

namespace vantlecor::commands {

namespace {

constexpr std::string_view kUpdateTarget = "vantlecor_desktop_lib::commands::update";

base::Result<std::shared_ptr<platform::Updater>> obtain_updater(const Call& call) {
  if (auto provider = call.app().get<platform::UpdaterProvider>(); provider && provider->get) return provider->get();
  platform::UpdaterConfig config = platform::updater_config_from_environment(
      [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        return std::string(value);
      },
      platform::process_arguments());
  config.current_version = std::string(base::app_version());
  // The restart waits for the program's normal exit, which the shell is asked for.
  config.restart = [shell = call.app().get<platform::Shell>()](const std::filesystem::path& image,
                                                               const std::vector<std::string>& arguments) {
    platform::request_restart(image, arguments);
    if (shell) shell->request_exit(0);
  };
  return platform::Updater::create(std::move(config));
}

Json update_pub_date(const std::optional<platform::PublishedAt>& at) {
  if (!at) return nullptr;
  return platform::rfc3339_text(*at).value_or("");
}

Answer update_failure(std::string_view message, std::string prefix, const base::Error& error) {
  const std::string text = error.chain();
  log::error(kUpdateTarget, message, {log::text("error", text)});
  return base::fail(prefix + text);
}

void update_emit(const std::shared_ptr<platform::Shell>& shell, std::string_view event, const Json& payload) {
  if (shell) shell->emit(event, payload);  // a lost event does not stop the download
}

}  // namespace

void register_update_commands(CommandRegistry& r) {
  r.add("update_check", [](Call& call) -> Answer {
    Json out = Json::object();
    auto no_update = [&out] {
      out["available"] = false;
      out["version"] = nullptr;
      out["notes"] = nullptr;
      out["pub_date"] = nullptr;
      return out;
    };
    auto updater = obtain_updater(call);
    if (!updater && updater.error().is(base::kUpdatesNotConfigured)) {
      // A build without a signing key has no updates: that is its state, not a failed check.
      log::debug(kUpdateTarget, "update_check: this build has no updates", {log::text("reason", updater.error().chain())});
      no_update();
      out["configured"] = false;
      return out;
    }
    if (!updater) return base::fail(std::move(updater).error());
    auto release = (*updater)->check();
    if (!release) return update_failure("update_check failed", "check: ", release.error());
    if (!*release) return no_update();
    const platform::UpdateRelease& found = **release;
    out["available"] = true;
    out["version"] = found.version;
    out["notes"] = found.notes ? Json(*found.notes) : Json(nullptr);
    out["pub_date"] = update_pub_date(found.pub_date);
    return out;
  });

  r.add("update_download_and_install", [](Call& call) -> Answer {
    auto updater = VTRY(obtain_updater(call));
    auto release = updater->check();
    if (!release) return update_failure("update check (pre-download) failed", "check: ", release.error());
    if (!*release) return base::fail("No update available.");

    const auto shell = call.app().get<platform::Shell>();
    std::uint64_t downloaded = 0;
    auto downloaded_file = updater->download(
        **release,
        [&](std::size_t length, std::optional<std::uint64_t> total) {
          downloaded += length;
          update_emit(shell, "update:progress",
                      Json{{"downloaded", downloaded}, {"total", total ? Json(*total) : Json(nullptr)}});
        },
        [&] { update_emit(shell, "update:ready", nullptr); });
    if (!downloaded_file) {
      const std::string text = downloaded_file.error().chain();
      if (base::ascii_lower(text).find("signature") != std::string::npos) {
        return update_failure(
            "update signature verification failed \u2014 published artifact does not match latest.json signature",
            "signature: ", downloaded_file.error());
      }
      return update_failure("update download failed", "download: ", downloaded_file.error());
    }
    if (auto installed = updater->install(**release, *downloaded_file); !installed) {
      return update_failure("update install failed", "install: ", installed.error());
    }
    if (auto restarted = updater->restart(); !restarted) {
      return update_failure("update install failed", "install: ", restarted.error());
    }
    return nullptr;
  });
}

}  // namespace vantlecor::commands

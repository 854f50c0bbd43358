#include "vault/lifecycle/autostart_sync.h"

#include <string_view>
#include <system_error>

#include "base/log.h"
#include "base/text.h"
#include "platform/autostart.h"

namespace vantlecor::vault::lifecycle {

namespace {

constexpr std::string_view kTarget = "vantlecor_desktop_lib::vault::lifecycle";

log::Field optional_text(std::string name, const std::optional<std::string>& v) {
  if (v) return log::text(std::move(name), *v);
  return log::display(std::move(name), "none");
}

}  // namespace

bool autostart_entry_stale(const std::optional<std::string>& command,
                           const std::optional<std::filesystem::path>& executable) {
  if (!command || !executable) return false;
  std::string_view v = base::trim_unicode(*command);
  if (!v.empty() && v.front() == '"') {
    v.remove_prefix(1);
    if (auto close = v.find('"'); close != std::string_view::npos) v = v.substr(0, close);
    v = base::trim_unicode(v);
  }
  return !base::ascii_lower(v).starts_with(base::ascii_lower(executable->string()));
}

bool runs_from_build_folder(const std::filesystem::path& executable) {
  std::error_code ec;
  return std::filesystem::exists(executable.parent_path().parent_path() / "CMakeCache.txt", ec);
}

void autostart_sync(platform::Autostart& autostart, bool want, AutostartCause cause) {
  const auto value = autostart.read_command();
  const auto executable = autostart.executable_path();
  const bool stale = autostart_entry_stale(value, executable);
  const auto answer = autostart.is_enabled();
  const bool registered = answer.has_value() && *answer;
  // A developer's build is started at every sign-in only when asked for in so many words.
  const bool may_write = !(want && cause == AutostartCause::Mount && executable && runs_from_build_folder(*executable));
  if (!may_write) {
    log::info(kTarget, "autostart sync: no entry written for a program run from its build folder",
              {log::text("executable", executable->string())});
  }

  // An entry of another copy is left alone when autostart is off; when it is on, enable
  // rewrites it for this executable.
  const bool do_enable = want && may_write && (!registered || stale);
  const bool do_disable = registered && !want && !stale;
  if (do_enable) {
    if (auto r = autostart.enable(); r) {
      log::info(kTarget, "autostart sync: enabled OS Run-key", {log::display("stale", stale)});
    } else {
      log::warn(kTarget, "autostart sync: enable() failed", {log::text("error", r.error().chain())});
    }
  } else if (do_disable) {
    if (auto r = autostart.disable(); r) {
      log::info(kTarget, "autostart sync: removed OS Run-key");
    } else {
      log::warn(kTarget, "autostart sync: disable() failed", {log::text("error", r.error().chain())});
    }
  }

  if (want && may_write) {
    const auto current = autostart.read_command();
    if (current && (current->empty() || current->front() != '"')) {
      if (const auto exe = autostart.executable_path()) {
        const std::string quoted = "\"" + exe->string() + "\"";
        if (auto r = autostart.write_command(quoted); r) {
          log::info(kTarget, "autostart sync: rewrote unquoted Run-key entry with a quoted path",
                    {log::text("value", quoted)});
        } else if (r.error().is(platform::Autostart::kOpenFailed)) {
          log::warn(kTarget, "autostart sync: could not open Run key to quote entry",
                    {log::text("error", r.error().chain())});
        } else {
          log::warn(kTarget, "autostart sync: quoting the Run-key entry failed",
                    {log::text("error", r.error().chain())});
        }
      }
    }
  }

  log::info(kTarget, "autostart sync: OS Run-key state",
            {log::display("want", want), optional_text("registered", autostart.read_command())});
}

}  // namespace vantlecor::vault::lifecycle

#include "vault/migration/legacy.h"

#include <sys/stat.h>

#include <set>
#include <sstream>
#include <system_error>

#include "base/fs.h"
#include "base/log.h"
#include "base/text.h"
#include "platform/credential_store.h"
#include "vault/migration/legacy_keys.h"
#include "vault/migration/move_file.h"
#include "vault/paths.h"
#include "vault/secrets.h"

namespace vantlecor::vault::migration {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "vantlecor_desktop_lib::vault::migration";
constexpr std::string_view kDbName = "memory.db";
constexpr std::string_view kConfigName = "config.enc";
// Database side files that travel with it: without them committed data can be lost or a
// half-finished transaction cannot be rolled back.
constexpr std::string_view kMovedCompanions[] = {"-wal", "-journal"};
constexpr std::string_view kAllCompanions[] = {"-shm", "-wal", "-journal"};

bool present(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

fs::path with_suffix(const fs::path& p, std::string_view suffix) {
  fs::path out = p;
  out += std::string(suffix);
  return out;
}

std::optional<std::string> read_text(const fs::path& p) {
  auto text = base::read_file(p);
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::string trim(std::string_view s) { return std::string(base::trim_unicode(s)); }

std::optional<std::string> read_marker(const LegacyLayout& l) {
  auto text = read_text(l.marker);
  if (!text) return std::nullopt;
  return trim(*text);
}

std::set<std::string> read_adopted(const LegacyLayout& l) {
  std::set<std::string> names;
  if (auto text = read_text(l.adopted)) {
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);) {
      if (auto t = trim(line); !t.empty()) names.insert(t);
    }
  }
  return names;
}

// The database and its moved side files. A side file the old database does not have is
// removed from the destination, so the moved database never meets another one's log.
base::Status move_database(const fs::path& from, const fs::path& to) {
  VTRY(move_file_robust(from, to));
  for (auto suffix : kMovedCompanions) {
    const fs::path src = with_suffix(from, suffix), dst = with_suffix(to, suffix);
    if (present(src)) {
      VTRY(move_file_robust(src, dst));
    } else {
      std::error_code ec;
      fs::remove(dst, ec);
    }
  }
  return {};
}

}  // namespace

LegacyLayout legacy_layout(const fs::path& root) {
  return LegacyLayout{root / kDbName, root / kConfigName, root / "accounts" / ".legacy_owner",
                      root / "accounts" / ".legacy_adopted"};
}

base::Status legacy_vault_migration(platform::CredentialStore& store, std::string_view user_id_hash,
                                    const VaultPaths& paths) {
  const fs::path root = paths.dir.parent_path().parent_path();  // <root>/accounts/<id>
  const LegacyLayout l = legacy_layout(root);
  const bool db_exists = present(l.db), config_exists = present(l.config);

  if (auto owner = read_marker(l); owner && !owner->empty() && *owner != user_id_hash) {
    if (db_exists || config_exists) {
      log::info(kTarget, "legacy data already claimed by a different account — leaving in place",
                {log::text("claimed_by", *owner), log::text("attempted_by", std::string(user_id_hash))});
    }
    return {};
  }
  if (present(paths.db) || present(paths.config)) {
    legacy_orphan_cleanup(user_id_hash, root);
    return {};
  }
  if (!db_exists && !config_exists) return {};

  VTRY(vault_ensure_dir(paths.dir));

  std::set<std::string> adopted = read_adopted(l);
  if (db_exists) {
    if (auto key = legacy_db_key_get(store)) {
      if (auto r = db_key_set(store, user_id_hash, *key); !r) {
        return base::fail(base::Error::wrap("failed to copy legacy db-key under per-user name", r.error()));
      }
      VTRY(move_database(l.db, paths.db));
      db_key_delete_legacy(store);
      adopted.insert(std::string(kDbName));
      log::info(kTarget, "adopted legacy encrypted memory.db into per-user vault",
                {log::text("user_id_hash", std::string(user_id_hash))});
    } else {
      log::warn(kTarget,
                "legacy memory.db exists but legacy db-key is missing — file left in place; user gets a fresh "
                "per-user DB");
    }
  }
  if (config_exists) {
    if (auto key = config_key_get_legacy(store)) {
      if (auto r = config_key_set(store, user_id_hash, *key); !r) {
        return base::fail(base::Error::wrap("failed to copy legacy config-key under per-user name", r.error()));
      }
      VTRY(move_file_robust(l.config, paths.config));
      config_key_delete_legacy(store);
      adopted.insert(std::string(kConfigName));
      log::info(kTarget, "adopted legacy config.enc into per-user vault",
                {log::text("user_id_hash", std::string(user_id_hash))});
    } else {
      log::warn(kTarget,
                "legacy config.enc exists but legacy config-key is missing — file left in place; user gets a "
                "fresh per-user config");
    }
  }

  std::error_code ec;
  fs::create_directories(l.marker.parent_path(), ec);
  // The record of adopted files comes first: without it the clean-up deletes nothing.
  std::string record;
  for (const auto& name : adopted) record += name + "\n";
  if (auto r = base::write_file_atomic(l.adopted, record); !r) {
    log::warn(kTarget, "failed to record adopted legacy files — leftovers will be kept",
              {log::text("error", r.error().chain()), log::text("path", l.adopted.string())});
  }
  if (auto r = base::write_file_atomic(l.marker, user_id_hash); !r) {
    log::warn(kTarget, "failed to write legacy-owner marker — subsequent sign-ins may try to re-claim legacy data",
              {log::text("error", r.error().chain()), log::text("path", l.marker.string())});
  }
  legacy_orphan_cleanup(user_id_hash, root);
  return {};
}

void legacy_orphan_cleanup(std::string_view user_id_hash, const fs::path& root) {
  const LegacyLayout l = legacy_layout(root);
  auto owner = read_marker(l);
  if (!owner || *owner != user_id_hash) return;
  const auto adopted = read_adopted(l);

  std::vector<fs::path> candidates;
  if (adopted.contains(std::string(kDbName))) {
    for (auto suffix : kAllCompanions) candidates.push_back(with_suffix(l.db, suffix));
    candidates.push_back(l.db);
  }
  if (adopted.contains(std::string(kConfigName))) candidates.push_back(l.config);

  for (const auto& path : candidates) {
    if (!present(path)) continue;
    std::error_code ec;
    fs::remove(path, ec);
    if (!ec) {
      log::info(kTarget, "removed orphan legacy file (duplicate of migrated data)", {log::text("path", path.string())});
    } else {
      log::warn(kTarget, "failed to remove orphan legacy file — re-try on next mount",
                {log::text("error", ec.message()), log::text("path", path.string())});
    }
  }
}

}  // namespace vantlecor::vault::migration

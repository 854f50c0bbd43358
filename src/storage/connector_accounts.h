// The accounts the local connectors fetch from: the user's ICS calendar subscriptions and
// IMAP accounts, in ascending id order. Read-only; each call borrows one pooled read
// connection for its run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "storage/database.h"

namespace vantlecor::storage {

struct LocalCalendarSubscription {
  std::int64_t id = 0;
  std::string label;
  std::string ics_url;
  std::optional<std::string> last_synced_at;
};

// Carries the password for the fetch loop's sign-in only: it is never logged, and the
// listing shown to the user leaves it out.
struct LocalImapAccount {
  std::int64_t id = 0;
  std::string label;
  std::string host;
  std::uint16_t port = 0;
  std::string username;
  std::string password;
  std::optional<std::uint32_t> last_uid;
  bool needs_reconnect = false;
  std::optional<std::uint32_t> sent_last_uid;
};

base::Result<std::vector<LocalCalendarSubscription>> list_local_calendar_subscriptions(Storage& storage);

// A port outside 0..65535 or a uid outside 0..4294967295 fails the row like a wrong type.
base::Result<std::vector<LocalImapAccount>> list_local_imap_accounts(Storage& storage);

}  // namespace vantlecor::storage

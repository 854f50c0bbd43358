#include "contacts/device_id.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>
#include <vector>

#include "support/log_capture.h"
#include "support/memory_credential_store.h"

namespace vantlecor::contacts::test {
namespace {

using vantlecor::test::MemoryCredentialStore;
using Op = MemoryCredentialStore::Op;

class DeviceId : public ::testing::Test {
 protected:
  std::optional<std::string> stored() const {
    auto bytes = store.peek(platform::kCredentialService, kDeviceIdEntry);
    if (!bytes) return std::nullopt;
    return platform::secret_to_text(*bytes);
  }
  void put(std::string_view text) {
    store.put(platform::kCredentialService, kDeviceIdEntry, platform::secret_from_text(text));
  }

  vantlecor::test::LogCapture logs;
  MemoryCredentialStore store;
  base::ManualClock clock;
  DeviceIdCache cache;
};

TEST_F(DeviceId, MintedOnceInCanonicalV7FormStoredAndThenAnsweredFromTheCache) {
  auto first = cache.get_or_mint(store, clock);
  ASSERT_TRUE(first) << first.error().chain();
  static const std::regex canonical("^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  EXPECT_TRUE(std::regex_match(*first, canonical)) << *first;
  EXPECT_EQ(stored(), *first);
  auto minted = logs.find("minted new device id and persisted to keyring");
  ASSERT_TRUE(minted);
  EXPECT_EQ(minted->target, "contacts::device_id");
  EXPECT_EQ(minted->level, log::Level::Info);
  EXPECT_TRUE(minted->fields.empty());

  // Changed outside the program, and the store failing: the cache still answers.
  put("changed elsewhere");
  store.fail(Op::Get, "locked");
  const int gets = store.calls(Op::Get);
  EXPECT_EQ(cache.get_or_mint(store, clock).value(), *first);
  EXPECT_EQ(store.calls(Op::Get), gets);
  EXPECT_EQ(logs.count("minted new device id and persisted to keyring"), 1);
}

TEST_F(DeviceId, StoredTextComesBackExactlyAndAnEmptyEntryIsReplaced) {
  put("  not a uuid \n");
  EXPECT_EQ(cache.get_or_mint(store, clock).value(), "  not a uuid \n");
  EXPECT_EQ(store.calls(Op::Set), 0);

  DeviceIdCache fresh;
  put("");
  auto replaced = fresh.get_or_mint(store, clock);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->size(), 36u);
  EXPECT_EQ(stored(), *replaced);
}

TEST_F(DeviceId, AFailingStoreGivesItsTextCachesNothingAndReplacesNothing) {
  struct Case {
    Op op;
    const char* chain;
  };
  for (const Case& c : {Case{Op::Get, "failed to open keyring entry for device id: store broke"},
                        Case{Op::Set, "failed to persist new device id to keyring: store broke"}}) {
    SCOPED_TRACE(c.chain);
    MemoryCredentialStore broken;
    if (c.op == Op::Get) {
      broken.put(platform::kCredentialService, kDeviceIdEntry, platform::secret_from_text("kept-id"));
    }
    broken.fail(c.op, "store broke");
    DeviceIdCache fresh;
    auto id = fresh.get_or_mint(broken, clock);
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().chain(), c.chain);
    // A read fault never replaces the stored identity; nothing is cached.
    if (c.op == Op::Get) {
      EXPECT_EQ(broken.calls(Op::Set), 0);
    }
    broken.clear_failures();
    auto later = fresh.get_or_mint(broken, clock);
    ASSERT_TRUE(later);
    if (c.op == Op::Get) {
      EXPECT_EQ(*later, "kept-id");
    }
  }
  EXPECT_EQ(logs.count("minted new device id and persisted to keyring"), 1);  // the second case's retry
}

TEST_F(DeviceId, AnUnavailableStoreFailsEveryCall) {
  auto none = platform::make_unavailable_credential_store("no bus");
  for (int i = 0; i < 2; ++i) {
    auto id = cache.get_or_mint(*none, clock);
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().message, "failed to open keyring entry for device id");
  }
  EXPECT_TRUE(logs.events().empty());
}

TEST_F(DeviceId, ConcurrentFirstCallsReturnTheStoredId) {
  constexpr int kCallers = 8;
  std::vector<std::string> ids(kCallers);
  {
    std::vector<std::jthread> callers;
    for (int i = 0; i < kCallers; ++i) {
      callers.emplace_back([&, i] { ids[i] = cache.get_or_mint(store, clock).value(); });
    }
  }
  for (const auto& id : ids) EXPECT_EQ(id, ids.front());
  EXPECT_EQ(stored(), ids.front());
  EXPECT_EQ(store.calls(Op::Set), 1);
}

}  // namespace
}  // namespace vantlecor::contacts::test

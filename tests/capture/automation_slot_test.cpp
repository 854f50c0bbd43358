// The per-thread automation instance and walk context, and the masked-field counter: one
// instance per thread and service, creation failures that leave the slot empty, a refused
// transaction timeout, and the counter's saturation. Scenarios that need an empty slot run on
// a fresh thread.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "capture/automation_slot.h"
#include "capture/uia/masked_fields.h"
#include "capture/uia/walk_context.h"
#include "support/fake_accessibility.h"

namespace vantlecor::capture::uia::test {
namespace {

using vantlecor::test::FakeA11yCall;
using vantlecor::test::FakeAccessibilityTree;
using vantlecor::test::FakeAutomationInstance;

void slot_on_fresh_thread(const std::function<void()>& scenario) { std::thread(scenario).join(); }

TEST(AutomationSlot, OneInstancePerThreadWithTheTransactionTimeout) {
  FakeAccessibilityTree service;
  std::shared_ptr<platform::AccessibilityTree> first;
  std::shared_ptr<platform::AccessibilityTree> other_thread;
  slot_on_fresh_thread([&] {
    first = *uia_automation_for_thread(service);
    EXPECT_EQ(*uia_automation_for_thread(service), first);
  });
  slot_on_fresh_thread([&] { other_thread = *uia_automation_for_thread(service); });
  EXPECT_NE(first, other_thread);
  EXPECT_EQ(service.calls(FakeA11yCall::CreateInstance), 2);
  EXPECT_EQ(static_cast<FakeAutomationInstance&>(*first).transaction_timeout(), kAutomationTransactionTimeout);
}

TEST(AutomationSlot, FailedCreationLeavesTheSlotEmptyAndIsRetried) {
  FakeAccessibilityTree service;
  slot_on_fresh_thread([&] {
    service.fail_creation("Cannot change thread mode after it is set.");
    auto failed = uia_automation_for_thread(service);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "Cannot change thread mode after it is set.");
    EXPECT_FALSE(uia_automation_for_thread(service));
    service.fail_creation(std::nullopt);
    EXPECT_TRUE(uia_automation_for_thread(service));
    EXPECT_EQ(service.calls(FakeA11yCall::CreateInstance), 3);
  });
}

TEST(AutomationSlot, RefusedTimeoutStillGivesTheInstance) {
  FakeAccessibilityTree service;
  service.refuse_transaction_timeout(true);
  slot_on_fresh_thread([&] {
    auto instance = uia_automation_for_thread(service);
    ASSERT_TRUE(instance);
    EXPECT_FALSE(static_cast<FakeAutomationInstance&>(**instance).transaction_timeout());
    EXPECT_EQ(*uia_automation_for_thread(service), *instance);
  });
}

TEST(WalkContext, OwnInstanceWithoutTimeoutAndRebuiltAfterAFailure) {
  FakeAccessibilityTree service;
  slot_on_fresh_thread([&] {
    service.fail(FakeA11yCall::CacheRequest, "cache refused");
    auto failed = thread_walk_context(service);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "cache refused");
    service.fail(FakeA11yCall::CacheRequest, std::nullopt);
    auto context = thread_walk_context(service);
    ASSERT_TRUE(context);
    EXPECT_EQ(*thread_walk_context(service), *context);
    EXPECT_EQ(service.calls(FakeA11yCall::CreateInstance), 2);  // one per build attempt

    auto slot = *uia_automation_for_thread(service);
    EXPECT_NE((*context)->automation, slot);
    EXPECT_FALSE(static_cast<FakeAutomationInstance&>(*(*context)->automation).transaction_timeout());
    EXPECT_TRUE((*context)->cache_request.text_pattern);
    EXPECT_EQ((*context)->cache_request.properties.size(), 6u);
  });
}

TEST(MaskedFields, CountedPerThreadAndReset) {
  slot_on_fresh_thread([] {
    reset_masked_fields_seen();
    count_masked_field();
    count_masked_field();
    EXPECT_EQ(masked_fields_seen(), 2u);
    slot_on_fresh_thread([] { EXPECT_EQ(masked_fields_seen(), 0u); });
    reset_masked_fields_seen();
    EXPECT_EQ(masked_fields_seen(), 0u);
  });
}

}  // namespace
}  // namespace vantlecor::capture::uia::test

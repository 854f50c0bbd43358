// Bulk names and the conversation-list exclusion on the scripted tree: the joined names
// (passwords, repeats and one-character names), the list's subtree left out, the failure
// messages, and the tail cut on character boundaries over generated texts.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/text.h"
#include "capture/uia/bulk_names.h"
#include "support/fake_accessibility.h"

namespace vantlecor::capture::uia::test {
namespace {

using platform::ControlType;
using platform::Property;
using vantlecor::test::FakeA11yCall;
using vantlecor::test::FakeAccessibilityTree;
using vantlecor::test::FakeElementSetup;

constexpr platform::WindowId kBnWindow = 0x71;

FakeElementSetup bn_el(std::optional<std::string> name, ControlType type = ControlType::Text, bool password = false) {
  FakeElementSetup setup = vantlecor::test::fake_element(type, std::move(name));
  if (password) setup.properties[Property::IsPassword] = true;
  return setup;
}

TEST(ReadBulkNames, NamesOncePasswordsLeftOutOneCharacterNamesKept) {
  FakeAccessibilityTree tree;
  const auto root = tree.add_root(kBnWindow, bn_el("Page"));
  for (const char* name : {" Inbox ", "x", "Inbox", "x", "", "Send"}) tree.add_element(root, bn_el(name));
  tree.add_element(root, bn_el("hunter2", ControlType::Edit, true));
  auto unreadable = bn_el("never");
  unreadable.unreadable.insert(Property::Name);
  tree.add_element(root, unreadable);
  EXPECT_EQ(*read_bulk_names(tree, kBnWindow), "Page\nInbox\nx\nx\nSend");
}

TEST(ReadBulkNames, FailuresNameTheirStep) {
  struct Case {
    FakeA11yCall call;
    std::string message;
  };
  const Case cases[] = {
      {FakeA11yCall::ElementFromWindow, "element_from_handle(render): boom"},
      {FakeA11yCall::CacheRequest, "create_cache_request: boom"},
      {FakeA11yCall::FindAll, "find_all_build_cache: boom"},
  };
  for (const auto& c : cases) {
    FakeAccessibilityTree tree;
    tree.add_root(kBnWindow, bn_el("Page"));
    tree.fail(c.call, "boom");
    EXPECT_EQ(read_bulk_names(tree, kBnWindow).error().message, c.message);
  }
}

TEST(JoinCachedNames, StopsOncePast255999Bytes) {
  FakeAccessibilityTree tree;
  const auto root = tree.add_root(kBnWindow, bn_el(std::string(255999, 'a')));
  tree.add_element(root, bn_el("b"));
  tree.add_element(root, bn_el("c"));
  const auto text = *read_bulk_names(tree, kBnWindow);
  EXPECT_EQ(text.size(), 256001u);  // 255999 bytes let one more name in, then the join stops
  EXPECT_TRUE(text.ends_with("\nb"));
}

TEST(ConversationList, LocatedSpannedAndLeftOut) {
  FakeAccessibilityTree tree;
  const auto root = tree.add_root(kBnWindow, bn_el(std::nullopt, ControlType::Pane));
  tree.add_element(root, bn_el("Chats"));
  const auto grid = tree.add_element(root, bn_el("Conversations", ControlType::DataGrid));
  for (int i = 0; i < 200; ++i) {
    const auto row = tree.add_element(grid, bn_el("Friend " + std::to_string(i), ControlType::DataItem));
    tree.add_element(row, bn_el("last message " + std::to_string(i)));
  }
  tree.add_element(root, bn_el("Hello there"));
  tree.add_element(root, bn_el(" Chat List ", ControlType::List));  // a second match: the first wins
  const auto cache = *tree.cache_request({Property::Name, Property::IsPassword, Property::ControlType});
  const auto elements = *tree.find_all(*tree.element_from_window(kBnWindow), platform::TreeScope::Subtree,
                                       platform::Condition::always(), &cache);
  const auto list = locate_conversation_list(elements);
  ASSERT_EQ(list, 2u);
  const auto span = subtree_index_span(tree, elements, *list, platform::Condition::always(), cache);
  EXPECT_EQ(span.start, 2u);
  EXPECT_EQ(span.end, 2u + 1 + 400);
  EXPECT_EQ(join_cached_names(elements, span), "Chats\nHello there\nChat List");

  tree.fail(FakeA11yCall::FindAll, "gone");
  const auto alone = subtree_index_span(tree, elements, *list, platform::Condition::always(), cache);
  EXPECT_EQ(alone.end - alone.start, 1u);
}

TEST(ConversationList, NamesThatCountAndThatDoNot) {
  for (const auto& [name, found] : std::vector<std::pair<std::string, bool>>{
           {" Chat List ", true}, {"CHAT LIST", true}, {"chat list 2", false}, {"chatlist", false}}) {
    FakeAccessibilityTree tree;
    tree.add_root(kBnWindow, bn_el(name));
    const auto cache = *tree.cache_request({Property::Name, Property::ControlType});
    const auto elements = *tree.find_all(*tree.element_from_window(kBnWindow), platform::TreeScope::Subtree,
                                         platform::Condition::always(), &cache);
    EXPECT_EQ(locate_conversation_list(elements).has_value(), found) << name;
  }
}

TEST(KeepTextTail, LastBytesFromACharacterStart) {
  EXPECT_EQ(keep_text_tail(std::string(24000, 'a')), std::string(24000, 'a'));
  const std::string ascii = "b" + std::string(24000, 'a');
  EXPECT_EQ(keep_text_tail(ascii), "\u2026" + std::string(24000, 'a'));
  // The cut point falls on the second byte of "é": the kept part starts after it.
  const std::string accented = "\u00E9" + std::string(23999, 'a');
  EXPECT_EQ(keep_text_tail(accented), "\u2026" + std::string(23999, 'a'));
}

TEST(ByteLimits, NoCutEverSplitsACharacter) {
  std::mt19937 random(3710);
  const std::string pieces[] = {"a", "\u00E9", "\u20AC", "\U0001F600", "\n"};
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const std::size_t length = 23990 + random() % 40;
    while (text.size() < length) text += pieces[random() % 5];
    const std::string tail = keep_text_tail(text);
    EXPECT_TRUE(base::is_valid_utf8(tail));
    EXPECT_LE(tail.size(), 24000u + 3);
  }
}

}  // namespace
}  // namespace vantlecor::capture::uia::test

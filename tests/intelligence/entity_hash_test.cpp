#include "intelligence/entity_hash.h"

#include <gtest/gtest.h>

namespace vantlecor::intelligence {
namespace {

TEST(EntityHash, TrimsFoldsAsciiAndKeepsThirtyTwoDigits) {
  EXPECT_EQ(sender_entity_hash("ana@example.com"), "033d78a340598ed7095a8d0b6caf12ea");
  EXPECT_EQ(sender_entity_hash("\u00a0 ANA@Example.COM\n"), "033d78a340598ed7095a8d0b6caf12ea");
  // Only ASCII letters are folded: "É" is hashed as it is.
  EXPECT_EQ(name_entity_hash(" élodie ANA "), "11fe1803b2822a68511cec2ef24b593c");
  EXPECT_NE(name_entity_hash("Élodie ana"), name_entity_hash("élodie ana"));
  EXPECT_NE(name_entity_hash("ana@example.com"), sender_entity_hash("ana@example.com"));
}

}  // namespace
}  // namespace vantlecor::intelligence

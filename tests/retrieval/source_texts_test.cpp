// The whole texts of a prompt's sources, by content item id, from a real vault.
#include "retrieval/source_texts.h"

#include <gtest/gtest.h>

#include "storage/search_fixture.h"

namespace vantlecor::retrieval {
namespace {

using Texts = std::map<std::string, std::string>;

TEST(SourceTexts, OnlyItemsWithTextAreInTheMapOncePerId) {
  storage::test::SearchVault vault;
  vault.add_item({.id = "doc", .text = "  The whole text.\n"});
  vault.add_item({.id = "blank", .text = " \n\t\n"});
  vault.add_item({.id = "empty", .text = ""});
  std::shared_ptr<storage::Storage> storage(std::shared_ptr<void>(), &vault.storage);
  base::ThreadPool pool(2);
  EXPECT_EQ(inference_run_blocking({"missing", "doc", "blank", "empty", "doc", "' OR 1=1 --"}, storage, pool),
            (Texts{{"doc", "  The whole text.\n"}}));
  // An unreadable vault leaves every id out.
  vault.exec("ALTER TABLE content_items RENAME TO content_items_kept");
  EXPECT_EQ(inference_run_blocking({"doc"}, storage, pool), Texts{});
}

TEST(SourceTexts, AnEmptyListReadsNothing) {
  base::ThreadPool pool(1);
  EXPECT_EQ(inference_run_blocking({}, nullptr, pool), Texts{});  // a read would need the storage
}

}  // namespace
}  // namespace vantlecor::retrieval

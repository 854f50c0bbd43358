// The document search on a seeded vault whose chunks carry the concept model's vectors: files
// and briefs only, a synonym found by meaning alone, excerpts built from the whole text (or
// from the chunk when the text is gone), limits, and the arguments it refuses.
#include "agent/tools/search_documents.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "read_tools_support.h"
#include "support/concept_embedder.h"

namespace vantlecor::agent::tools::testing {
namespace {

class SearchDocuments : public ReadToolsTest {
 protected:
  void SetUp() override {
    ReadToolsTest::SetUp();
    context_.embedder = std::make_shared<test::ConceptEmbedder>();
  }
  std::string seed(test::SeedDocument document) { return must(test::seed_document(*vault_, document)); }

  std::shared_ptr<const AgentTool> tool_ = search_documents_tool();
};

TEST_F(SearchDocuments, FindsFilesAndBriefsByWordAndBySynonymOnly) {
  seed({.path = "capture-1", .title = "Browser", .text = "attorney attorney lawyer", .source_type = "ScreenCapture"});
  EXPECT_EQ(base::compact(ok(*tool_, R"({"query":"attorney"})")), R"({"count":0,"documents":[],"query":"attorney"})");

  const std::string lease =
      "Our lawyer reviewed the lease renewal on Tuesday. She wants the break clause moved to month twelve and the "
      "deposit returned within thirty days.";
  seed({.path = "/home/ada/legal/lease.md", .title = "Lease renewal", .text = lease});
  seed({.path = "",
        .title = "Weekly brief",
        .text = "Attorney fees for the lease came to 1,200 this week.",
        .timestamp = "2026-05-11T15:30:00+00:00",
        .source_type = "Brief"});

  const Json found = ok(*tool_, R"({"query":"  attorney  "})");
  EXPECT_EQ(found.at("query"), "  attorney  ");  // echoed as written
  EXPECT_EQ(found.at("count"), 2);
  const Json& documents = found.at("documents");
  // The brief has the word and the meaning; the lease only the meaning (its "lawyer").
  EXPECT_EQ(column(documents, "path"), (std::vector<std::string>{"", "/home/ada/legal/lease.md"}));
  EXPECT_EQ(column(documents, "title"), (std::vector<std::string>{"Weekly brief", "Lease renewal"}));
  EXPECT_EQ(column(documents, "modified_at"),
            (std::vector<std::string>{"Mon May 11, 2026 9:30 AM", "Fri May 1, 2026 3:00 AM"}));
  EXPECT_EQ(documents[0].at("snippet"), "Attorney fees for the lease came to 1,200 this week.");
  EXPECT_EQ(documents[1].at("snippet"), lease);
  EXPECT_DOUBLE_EQ(documents[0].at("score").get<double>(), static_cast<double>(1.0f / 61.0f + 1.0f / 61.0f));
  EXPECT_DOUBLE_EQ(documents[1].at("score").get<double>(), static_cast<double>(1.0f / 62.0f));
  EXPECT_TRUE(base::compact(documents[1]).starts_with(R"({"modified_at":"Fri May 1, 2026 3:00 AM","path":)"));
}

TEST_F(SearchDocuments, ALongDocumentIsCutAroundTheMatchedPassage) {
  std::string text;
  for (int i = 0; i < 80; ++i) text += "Filler paragraph " + std::to_string(i) + " about the garden and the shed.\n\n";
  const std::string passage = "The harbour invoice was paid on the ninth.";
  text += passage + "\n\n";
  for (int i = 0; i < 80; ++i) text += "Closing paragraph " + std::to_string(i) + " on tomatoes and basil.\n\n";
  seed({.path = "/home/ada/long.md", .title = "Long", .text = text, .chunks = {passage}});

  const Json found = ok(*tool_, R"({"query":"harbour invoice"})");
  ASSERT_EQ(found.at("count"), 1);
  const std::string snippet = found.at("documents")[0].at("snippet");
  EXPECT_NE(snippet.find(passage), std::string::npos) << snippet;
  // About the 3,000-character budget: the excerpt's windows end on white space.
  EXPECT_LE(base::char_count(snippet), 3100u);
  EXPECT_LT(snippet.size(), text.size());
}

TEST_F(SearchDocuments, AnItemWhoseTextIsGoneKeepsItsEntryWithItsChunk) {
  const std::string id = seed({.path = "/home/ada/gone.md",
                               .title = "Gone",
                               .text = "Invoice for the harbour berth.",
                               .timestamp = "last spring",
                               .chunks = {"Receipt for the harbour berth, paid in March."}});
  {
    auto writer = vault_->writer.lock();
    ASSERT_TRUE(writer->exec("UPDATE content_items SET text_content = '   ' WHERE id = '" + id + "'"));
  }
  const Json found = ok(*tool_, R"({"query":"invoice"})");
  ASSERT_EQ(found.at("count"), 1);
  const Json& hit = found.at("documents")[0];
  EXPECT_EQ(hit.at("snippet"), "Receipt for the harbour berth, paid in March.");
  EXPECT_EQ(hit.at("modified_at"), "last spring");  // not a timestamp: shown unchanged
}

TEST_F(SearchDocuments, LimitsBoundsAndRefusedArguments) {
  for (int i = 0; i < 30; ++i)
    seed({.path = "/home/ada/q" + std::to_string(i) + ".md",
          .title = "Quarter " + std::to_string(i),
          .text = "Quarter review number " + std::to_string(i) + " with the budget figures."});

  struct Case {
    const char* arguments;
    std::size_t count;
  };
  for (const Case& c : {Case{R"({"query":"quarter review"})", 8}, Case{R"({"query":"quarter review","limit":0})", 1},
                        Case{R"({"query":"quarter review","limit":100})", 25},
                        Case{R"({"query":"quarter review","limit":null,"min_timestamp":null})", 8},
                        Case{R"(["quarter review","not a time","soon",3])", 3},
                        Case{R"({"query":"quarter review","min_timestamp":"yesterday","max_timestamp":"x"})", 8}}) {
    EXPECT_EQ(ok(*tool_, c.arguments).at("count"), c.count) << c.arguments;
  }

  struct Refusal {
    const char* arguments;
    std::string_view text;
  };
  for (const Refusal& r : {Refusal{R"({"query":" \t "})", "Invalid arguments: query must not be empty"},
                           Refusal{R"({"query":"q","limit":-1})", "Invalid arguments: invalid value: integer `-1`"},
                           Refusal{R"({"query":"q","limit":"5"})", "Invalid arguments: invalid type: string \"5\""},
                           Refusal{R"({"query":"q","path":"/"})", "Invalid arguments: unknown field `path`"},
                           Refusal{R"({})", "Invalid arguments: missing field `query`"}}) {
    const std::string text = refusal(*tool_, r.arguments);
    EXPECT_TRUE(text.starts_with(r.text)) << r.arguments << " gave " << text;
  }
}

}  // namespace
}  // namespace vantlecor::agent::tools::testing

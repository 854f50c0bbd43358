#include <fmt/format.h>

#include "base/time.h"
#include "content_test_support.h"
#include "storage/document_lookups.h"

namespace vantlecor::storage {
namespace {

using test::Item;
using test::must;
using DocumentLookupsTest = test::VaultTest;

std::string june(int day) { return fmt::format("2026-06-{:02}T09:00:00+00:00", day); }

Item document_row(std::string id, std::string path, std::optional<std::string> title, int day = 1) {
  return {.id = std::move(id),
          .source_type = "Document",
          .source_id = std::move(path),
          .timestamp = june(day),
          .title = std::move(title),
          .text = "body"};
}

// The outcome as one line: "found <id>", "ambiguous <id>,<id>..." or "not found '<name>'".
std::string outcome(const base::Result<DocumentResolution>& r) {
  if (!r) return "error " + r.error().message;
  if (const auto* found = std::get_if<DocumentFound>(&*r)) return "found " + found->id;
  if (const auto* many = std::get_if<DocumentAmbiguous>(&*r)) {
    return fmt::format("ambiguous {}", fmt::join(test::ids_of(many->candidates), ","));
  }
  return "not found '" + std::get<DocumentNotFound>(*r).name + "'";
}

TEST_F(DocumentLookupsTest, NamesResolveToOneSomeOrNoDocument) {
  put(document_row("percent", "/docs/a.txt", "Growth 100% plan"));
  put(document_row("digit", "/docs/b.txt", "Growth 1005 plan"));
  put(document_row("underscore", "/docs/q_3.txt", "Quarter"));
  put(document_row("no-underscore", "/docs/qx3.txt", "Quarter"));
  put(document_row("backslash", "C:\\Users\\ana\\Notes.docx", std::nullopt));
  put(document_row("path-only", "/archive/Zeppelin-Manual.pdf", "Untitled"));
  put({.id = "meeting", .source_type = "MeetingTranscript", .source_id = "m", .title = "Zeppelin-Manual"});
  for (int day = 1; day <= 7; ++day)
    put(document_row(fmt::format("report-{}", day), fmt::format("/r/{}.md", day), "Weekly report", day));

  struct Case {
    std::string name, expected;
  };
  const std::vector<Case> cases = {
      {"100%", "found percent"},
      {"q_3", "found underscore"},
      {"users\\ana", "found backslash"},
      {"zeppelin-manual", "found path-only"},
      {"  GROWTH 1  ", "ambiguous digit,percent"},
      {"weekly REPORT", "ambiguous report-7,report-6,report-5,report-4,report-3,report-2"},
      {"nothing like it", "not found 'nothing like it'"},
      {" \t\u00a0", "not found ''"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(resolve_documents_by_name(*storage_, c.name)), c.expected);
  }

  auto found = must(resolve_documents_by_name(*storage_, "100%"));
  const auto& record = std::get<DocumentFound>(found).item;
  EXPECT_EQ(record.source_type, SourceType::Document);
  EXPECT_EQ(record.source_id, "/docs/a.txt");
  EXPECT_EQ(record.title, "Growth 100% plan");
  EXPECT_EQ(record.text_content, "body");

  auto two = must(resolve_documents_by_name(*storage_, "growth"));
  EXPECT_EQ(std::get<DocumentAmbiguous>(two).candidates,
            (std::vector<DocumentCandidate>{{"digit", "Growth 1005 plan", "/docs/b.txt"},
                                            {"percent", "Growth 100% plan", "/docs/a.txt"}}));
}

TEST_F(DocumentLookupsTest, AmbiguousNamesListAtMostTheSixNewest) {
  for (int stored : {2, 5, 6, 7}) {
    SCOPED_TRACE(stored);
    exec("DELETE FROM content_items");
    for (int day = 1; day <= stored; ++day)
      put(document_row(fmt::format("r{}", day), fmt::format("/r/{}.md", day), "Weekly report", day));
    auto many = must(resolve_documents_by_name(*storage_, "weekly report"));
    const auto got = test::ids_of(std::get<DocumentAmbiguous>(many).candidates);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(std::min(stored, 6)));
    EXPECT_EQ(got.front(), fmt::format("r{}", stored));
    EXPECT_EQ(got.back(), fmt::format("r{}", std::max(1, stored - 5)));
  }
}

TEST_F(DocumentLookupsTest, ResolveFailuresAreErrors) {
  auto broken = test::unmigrated_storage();
  EXPECT_EQ(outcome(resolve_documents_by_name(*broken, "x")), "error failed to prepare resolve_documents_by_name");
  EXPECT_EQ(outcome(resolve_documents_by_name(*broken, "  ")), "not found ''");  // never reaches the database

  exec(
      "INSERT INTO content_items (id, source_type, source_id, timestamp, title, text_content, source_metadata, "
      "hash_for_dedup) VALUES ('blob', 'Document', '/p', '" +
      june(1) + "', x'41', 't', '{}', 'h')");
  EXPECT_EQ(outcome(resolve_documents_by_name(*storage_, "/p")), "error failed to read resolve_documents_by_name row");

  {
    test::InterruptAfter interrupt(connections(), 0);
    EXPECT_EQ(outcome(resolve_documents_by_name(*storage_, "x")), "error failed to query resolve_documents_by_name");
  }

  for (auto& reader : storage_->readers) reader->poison();
  EXPECT_EQ(outcome(resolve_documents_by_name(*storage_, "x")),
            "error reader lock poisoned: poisoned lock: another task failed inside");
}

TEST_F(DocumentLookupsTest, FolderCountsTakeEitherSeparatorAndSkipLookalikeSiblings) {
  put(document_row("w1", "C:\\Docs\\a.txt", "a"));
  put(document_row("w2", "C:\\Docs/b.txt", "b"));
  put(document_row("w3", "C:\\Docs\\sub\\c.txt", "c"));
  put(document_row("w4", "C:\\Docs2\\d.txt", "d"));
  put(document_row("u1", "/srv/docs/e.md", "e"));
  put(document_row("u2", "/srv/docs2/f.md", "f"));
  put(document_row("u3", "/SRV/DOCS/g.md", "g"));
  put(document_row("u4", "/srv/d_cs/h.md", "h"));
  put({.id = "meeting", .source_type = "MeetingTranscript", .source_id = "/srv/docs/m"});

  // "%" and "_" in a folder name are taken literally: "/srv/d_cs" holds only its own file.
  const std::vector<std::string> folders = {"C:\\Docs",  "C:\\Docs\\", "C:\\Docs2", "/srv/docs",
                                            "/srv/docs/", "/srv/none",   "/srv/d_cs", "/srv/%"};
  const auto counts = count_documents_under_prefixes(*storage_, folders);
  EXPECT_EQ(counts.total, 8u);
  EXPECT_EQ(counts.folders, (std::vector<FolderDocumentCount>{{"C:\\Docs", 3},
                                                              {"C:\\Docs\\", 2},
                                                              {"C:\\Docs2", 1},
                                                              {"/srv/docs", 2},
                                                              {"/srv/docs/", 2},
                                                              {"/srv/none", 0},
                                                              {"/srv/d_cs", 1},
                                                              {"/srv/%", 0}}));
  const auto none = count_documents_under_prefixes(*storage_, {});
  EXPECT_EQ(none.total, 8u);
  EXPECT_TRUE(none.folders.empty());
}

TEST_F(DocumentLookupsTest, FolderCountFailuresReadAsZero) {
  auto broken = test::unmigrated_storage();
  const auto unprepared = count_documents_under_prefixes(*broken, {"/a", "/b"});
  EXPECT_EQ(unprepared.total, 0u);
  EXPECT_EQ(unprepared.folders, (std::vector<FolderDocumentCount>{{"/a", 0}, {"/b", 0}}));

  put(document_row("d", "/a/x", "x"));
  for (auto& reader : storage_->readers) reader->poison();
  const auto poisoned = count_documents_under_prefixes(*storage_, {"/a"});
  EXPECT_EQ(poisoned.total, 0u);
  EXPECT_TRUE(poisoned.folders.empty());
}

}  // namespace
}  // namespace vantlecor::storage

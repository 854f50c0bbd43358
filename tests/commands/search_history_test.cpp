// The vault search and history commands through the command table, as a window calls them,
// against a mounted vault on disk: argument decoding and its error texts, signed-out refusals,
// limits and paging, the filter's two forms, hostile input, and the answers' keys.
#include <gtest/gtest.h>

#include <set>

#include "base/state_store.h"
#include "embedding/lazy.h"
#include "storage/connection.h"
#include "storage/database.h"
#include "storage/schema.h"
#include "storage/vector_extension.h"
#include "support/command_call.h"
#include "support/scripted_embedder.h"
#include "support/temp_dir.h"
#include "vault/registry.h"

namespace vantlecor::commands {
namespace {

class VaultReadCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(storage::register_vector_extension());
    app_->manage(registry_);
    app_->manage<embedding::TextEmbedder>(embedder_);
    storage::DbKey key{};
    key.fill(5);
    auto conn = storage::storage_open_encrypted(tmp_.path() / "memory.db", key);
    ASSERT_TRUE(conn) << conn.error().chain();
    ASSERT_TRUE(storage::storage_migrate(*conn));
    storage_ = std::make_shared<storage::Storage>(std::move(*conn));
  }

  void mount() { registry_->install(vault::MountedVault{"user", storage_, nullptr, nullptr}); }

  Answer call(const std::string& name, Json args = Json::object()) {
    return test::call_command(app_, name, std::move(args));
  }
  std::string error_of(const Answer& a) { return test::answer_or_error(a); }
  Json must(const Answer& a) {
    EXPECT_TRUE(a) << error_of(a);
    return a.value_or(Json("<failed>"));
  }
  void exec(const std::string& sql) {
    auto st = storage_->writer.lock()->exec(sql);
    ASSERT_TRUE(st) << st.error().chain() << " in " << sql;
  }

  void item(const std::string& id, const std::string& type, const std::string& text,
            const std::string& title = "NULL", const std::string& timestamp = "2026-03-01T10:00:00+00:00",
            const std::string& metadata = "{}", const std::string& source_id = "") {
    exec("INSERT INTO content_items (id, source_type, source_id, timestamp, app_name, title, text_content, "
         "source_metadata, hash_for_dedup) VALUES ('" + id + "', '" + type + "', '" +
         (source_id.empty() ? "src-" + id : source_id) + "', '" + timestamp + "', NULL, " + title + ", '" + text +
         "', '" + metadata + "', '" + id + "')");
  }
  void message(const std::string& server_id, const std::string& received_at, const std::string& text,
               const std::string& extra_columns = "", const std::string& extra_values = "") {
    item("ci-" + server_id, "ChannelEmail", text, "'Subject " + server_id + "'", received_at);
    exec("INSERT INTO channel_messages_index (content_item_id, server_id, channel_type, received_at, sender_raw" +
         extra_columns + ") VALUES ('ci-" + server_id + "', '" + server_id + "', 'email', '" + received_at +
         "', 'ann@firm.com'" + extra_values + ")");
  }

  vantlecor::test::TempDir tmp_;
  std::shared_ptr<base::StateStore> app_ = std::make_shared<base::StateStore>();
  std::shared_ptr<vault::VaultRegistry> registry_ = std::make_shared<vault::VaultRegistry>();
  std::shared_ptr<vantlecor::test::ScriptedEmbedder> embedder_ = std::make_shared<vantlecor::test::ScriptedEmbedder>(
      [](std::string_view) -> base::Result<embedding::Vector> { return embedding::Vector(384, 0.05f); });
  std::shared_ptr<storage::Storage> storage_;
};

TEST_F(VaultReadCommands, SignedOutEveryCommandRefusesAfterDecodingItsArguments) {
  const std::vector<std::pair<std::string, Json>> calls = {
      {"search_content", {{"query", "budget"}}},
      {"search_content", {{"query", "   "}}},
      {"local_feed", Json::object()},
      {"local_feed_body", {{"itemId", "m1"}}},
      {"resolve_document", {{"query", ""}}},
      {"get_content_item", {{"id", "x"}}},
  };
  for (const auto& [name, args] : calls) EXPECT_EQ(error_of(call(name, args)), "not signed in") << name;
  // Arguments are decoded first: a bad one is refused with the dispatcher's text even signed out.
  EXPECT_EQ(error_of(call("local_feed_body")),
            "invalid args `itemId` for command `local_feed_body`: command local_feed_body missing required key itemId");
  EXPECT_EQ(error_of(call("resolve_document", {{"query", 5}})).rfind("invalid args `query` for command `resolve_document`: ", 0),
            0u);
  EXPECT_TRUE(embedder_->asked().empty());
}

TEST_F(VaultReadCommands, SearchContentHoldsItsLimitAndTouchesNothingForABlankQuery) {
  mount();
  for (int i = 0; i < 120; ++i) item("doc" + std::to_string(i), "Document", "budget notes " + std::to_string(i));
  EXPECT_EQ(must(call("search_content", {{"query", " \t "}})), Json::array());
  EXPECT_EQ(must(call("search_content", {{"query", "budget"}})).size(), 20u);
  EXPECT_EQ(must(call("search_content", {{"query", "budget"}, {"limit", nullptr}})).size(), 20u);
  EXPECT_EQ(must(call("search_content", {{"query", "budget"}, {"limit", 500}})).size(), 100u);
  EXPECT_EQ(must(call("search_content", {{"query", "budget"}, {"limit", 4294967295u}})).size(), 100u);
  EXPECT_EQ(must(call("search_content", {{"query", "budget"}, {"limit", 0}})), Json::array());
  EXPECT_EQ(must(call("search_content", {{"query", "budget"}, {"limit", 3}})).size(), 3u);
  for (const Json& bad : {Json(-1), Json(4294967296u), Json(2.5), Json("10")}) {
    EXPECT_EQ(error_of(call("search_content", {{"query", "budget"}, {"limit", bad}}))
                  .rfind("invalid args `limit` for command `search_content`: ", 0),
              0u)
        << bad;
  }

  const Json row = must(call("search_content", {{"query", "notes 7"}, {"limit", 1}})).at(0);
  std::vector<std::string> keys;
  for (const auto& [key, value] : row.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"app_name", "chunk_index", "chunk_text", "content_item_id", "content_time",
                                            "similarity", "source_id", "source_type", "timestamp", "title"}));
  EXPECT_EQ(row.at("chunk_index"), 0);
  EXPECT_EQ(row.at("content_time"), nullptr);
  EXPECT_EQ(row.at("app_name"), "");
}

TEST_F(VaultReadCommands, SearchContentReadsTheFilterAsAnObjectOrAnArray) {
  mount();
  item("doc", "Document", "budget plan", "'Plan'", "2020-01-01T00:00:00+00:00");
  item("old", "ScreenCapture", "budget sheet", "NULL", "2020-01-01T00:00:00+00:00");
  item("new", "ScreenCapture", "budget table", "NULL", "2026-01-01T00:00:00+00:00");
  const auto found = [&](const Json& filter) {
    std::set<std::string> ids;
    const Answer a = call("search_content", {{"query", "budget"}, {"filter", filter}});
    for (const Json& row : must(a)) ids.insert(row.at("content_item_id").get<std::string>());
    return ids;
  };
  using Ids = std::set<std::string>;
  EXPECT_EQ(found(nullptr), (Ids{"doc", "old", "new"}));
  EXPECT_EQ(found(Json::object()), (Ids{"doc", "old", "new"}));
  EXPECT_EQ(found({{"source_types", {"ScreenCapture"}}}), (Ids{"old", "new"}));
  EXPECT_EQ(found({{"source_types", Json::array()}}), (Ids{"doc", "old", "new"}));
  // A document older than the lower bound is kept; other types are not.
  EXPECT_EQ(found({{"min_timestamp", "2025-01-01T00:00:00.000Z"}}), (Ids{"doc", "new"}));
  EXPECT_EQ(found(Json::array({nullptr, "2025-01-01T00:00:00.000Z", nullptr, nullptr})), (Ids{"doc", "new"}));
  EXPECT_EQ(found(Json::array({Json::array({"Document"}), nullptr, nullptr, 0.99})), (Ids{"doc"}));
  EXPECT_EQ(found({{"min_similarity", 0.99}, {"sourceTypes", {"Nothing"}}, {"extra", {{"nested", true}}}}),
            (Ids{"doc", "old", "new"}));

  for (const Json& bad : {Json{{"source_types", {{"a", 1}}}}, Json{{"source_types", "Document"}},
                          Json{{"min_timestamp", 5}}, Json{{"min_similarity", "high"}}, Json::array({nullptr}),
                          Json::array({nullptr, nullptr, nullptr, nullptr, nullptr}), Json("Document"), Json(3)}) {
    EXPECT_EQ(error_of(call("search_content", {{"query", "budget"}, {"filter", bad}}))
                  .rfind("invalid args `filter` for command `search_content`: ", 0),
              0u)
        << bad;
  }
}

TEST_F(VaultReadCommands, HostileQueriesAreOnlyEverSearchedFor) {
  mount();
  item("doc", "Document", "budget 50% of a_c");
  const std::string huge(10 * 1024 * 1024, 'q');
  EXPECT_EQ(must(call("search_content", {{"query", huge + " budget"}})).size(), 1u);
  for (const char* q : {"\"budget\" OR *", "'; DROP TABLE content_items; --", "%", "a_c", "NEAR(budget)", "budget:*"}) {
    EXPECT_TRUE(call("search_content", {{"query", q}})) << q;
    EXPECT_TRUE(call("resolve_document", {{"query", q}})) << q;
    EXPECT_EQ(must(call("get_content_item", {{"id", q}})), nullptr) << q;
    EXPECT_EQ(must(call("local_feed_body", {{"itemId", q}})), (Json{{"bodyContent", nullptr}, {"bodyHtml", nullptr}}));
  }
  EXPECT_EQ(must(call("get_content_item", {{"id", "doc"}})).at("text_content"), "budget 50% of a_c");
}

TEST_F(VaultReadCommands, ResolveDocumentAnswersFoundAmbiguousOrNotFound) {
  mount();
  EXPECT_EQ(must(call("resolve_document", {{"query", "  \t"}})), (Json{{"kind", "notFound"}, {"query", ""}}));
  EXPECT_EQ(must(call("resolve_document", {{"query", "  budget  "}})), (Json{{"kind", "notFound"}, {"query", "budget"}}));
  item("d1", "Document", "secret text", "NULL", "2026-03-01T10:00:00+00:00", "{}", "/docs/budget.md");
  item("shot", "ScreenCapture", "x", "'budget'");
  EXPECT_EQ(must(call("resolve_document", {{"query", " budget "}})),
            (Json{{"kind", "found"}, {"id", "d1"}, {"title", nullptr}, {"path", "/docs/budget.md"}}));
  item("d2", "Document", "y", "'Budget'", "2026-03-02T10:00:00+00:00", "{}", "/docs/b2.md");
  EXPECT_EQ(must(call("resolve_document", {{"query", "budget"}})),
            (Json{{"kind", "ambiguous"},
                  {"candidates",
                   {{{"id", "d2"}, {"title", "Budget"}, {"path", "/docs/b2.md"}},
                    {{"id", "d1"}, {"title", nullptr}, {"path", "/docs/budget.md"}}}}}));
  EXPECT_EQ(must(call("resolve_document", {{"query", "bud%"}})), (Json{{"kind", "notFound"}, {"query", "bud%"}}));
}

TEST_F(VaultReadCommands, GetContentItemAnswersTheItemOrNull) {
  mount();
  EXPECT_EQ(must(call("get_content_item", {{"id", "missing"}})), nullptr);
  item("doc", "Document", "The text.", "'Plan'", "2026-03-01T10:00:00.250+00:00", R"({"pages":3,"tags":["a"]})");
  EXPECT_EQ(must(call("get_content_item", {{"id", "doc"}})),
            (Json{{"source_type", "Document"},
                  {"source_id", "src-doc"},
                  {"timestamp", "2026-03-01T10:00:00.250Z"},
                  {"app_name", nullptr},
                  {"title", "Plan"},
                  {"text_content", "The text."},
                  {"metadata", {{"pages", 3}, {"tags", {"a"}}}}}));
  item("odd", "Hologram", "x", "NULL", "2026-03-01T10:00:00+00:00", "not json");
  const Json odd = must(call("get_content_item", {{"id", "odd"}}));
  EXPECT_EQ(odd.at("source_type"), "ScreenCapture");
  EXPECT_EQ(odd.at("metadata"), Json::object());
}

TEST_F(VaultReadCommands, LocalFeedNormalisesItsPaging) {
  mount();
  for (int i = 1; i <= 5; ++i)
    message("m" + std::to_string(i), "2026-03-0" + std::to_string(i) + "T10:00:00Z", "text " + std::to_string(i));
  const auto ids = [](const Json& page) {
    std::vector<std::string> out;
    for (const Json& item : page.at("items")) out.push_back(item.at("id").get<std::string>());
    return out;
  };
  const std::vector<std::string> all = {"m5", "m4", "m3", "m2", "m1"};
  struct Case {
    Json args;
    std::vector<std::string> ids;
    std::uint32_t page, page_size;
    std::int64_t total;
  };
  const std::vector<Case> cases = {
      {Json::object(), all, 1, 50, 5},
      {{{"page", 0}, {"pageSize", 2}}, {"m5", "m4"}, 1, 2, 5},
      {{{"page", 2}, {"pageSize", 2}}, {"m3", "m2"}, 2, 2, 5},
      {{{"page", 1}, {"pageSize", 0}}, {"m5"}, 1, 1, 5},
      {{{"pageSize", 500}}, all, 1, 100, 5},
      {{{"page", 4}, {"pageSize", 2}}, {}, 4, 2, 5},
      {{{"page", 4294967295u}, {"pageSize", 100}}, {}, 4294967295u, 100, 5},
      {{{"search", "  "}, {"channel", ""}, {"level", "critical"}, {"dateFrom", nullptr}}, all, 1, 50, 5},
      {{{"search", "TEXT 3"}}, {"m3"}, 1, 50, 1},
      {{{"search", "xt_3"}}, {"m3"}, 1, 50, 1},
      {{{"level", " URGENT "}}, {}, 1, 50, 0},
      {{{"dateFrom", " 2026-03-04T00:00:00Z "}}, {"m5", "m4"}, 1, 50, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    const Json page = must(call("local_feed", c.args));
    EXPECT_EQ(ids(page), c.ids);
    EXPECT_EQ(page.at("page"), c.page);
    EXPECT_EQ(page.at("pageSize"), c.page_size);
    EXPECT_EQ(page.at("total"), c.total);
  }
  EXPECT_EQ(error_of(call("local_feed", {{"page", -1}})).rfind("invalid args `page` for command `local_feed`: ", 0),
            0u);
  EXPECT_EQ(error_of(call("local_feed", {{"level", 4}})).rfind("invalid args `level` for command `local_feed`: ", 0),
            0u);
}

TEST_F(VaultReadCommands, LocalFeedItemsAndBodiesCarryTheirKeys) {
  mount();
  message("m1", "2026-03-01T10:00:00Z", "Line one\n\tline two", ", thread_id, interruption_level, account_label",
          ", 'th', 7, 'a@x.com' || char(10) || 'b@x.com'");
  const Json item = must(call("local_feed")).at("items").at(0);
  EXPECT_EQ(item, (Json{{"id", "m1"},
                        {"senderIdentifier", "ann@firm.com"},
                        {"senderDisplayName", "ann@firm.com"},
                        {"senderAvatarUrl", nullptr},
                        {"subject", "Subject m1"},
                        {"bodyPreview", "Line one line two"},
                        {"receivedAt", "2026-03-01T10:00:00Z"},
                        {"interruptionLevel", "FYI"},
                        {"channelTypeId", "email"},
                        {"channelName", "email"},
                        {"accountLabel", "a@x.com, b@x.com"},
                        {"conversationId", "th"},
                        {"threadMessageCount", 1},
                        {"direction", "inbound"}}));
  EXPECT_EQ(must(call("local_feed_body", {{"itemId", "m1"}})),
            (Json{{"bodyContent", "Line one\n\tline two"}, {"bodyHtml", nullptr}}));
}

TEST_F(VaultReadCommands, StorageErrorsRejectWithTheirWholeChain) {
  mount();
  message("m1", "2026-03-01T10:00:00Z", "text");
  exec("ALTER TABLE channel_messages_index RENAME TO kept_index");
  EXPECT_EQ(error_of(call("local_feed")), "count local_feed: no such table: channel_messages_index");
  EXPECT_EQ(error_of(call("local_feed_body", {{"itemId", "m1"}})),
            "get_channel_message_body: no such table: channel_messages_index");
  exec("ALTER TABLE content_items RENAME TO kept_items");
  EXPECT_EQ(error_of(call("get_content_item", {{"id", "x"}})).rfind("failed to query content item by id: ", 0), 0u);
  EXPECT_EQ(error_of(call("resolve_document", {{"query", "x"}})).rfind("failed to prepare resolve_documents_by_name: ", 0),
            0u);
  // The search itself never fails: both sides' failures leave an empty list.
  EXPECT_EQ(must(call("search_content", {{"query", "text"}})), Json::array());
}

}  // namespace
}  // namespace vantlecor::commands

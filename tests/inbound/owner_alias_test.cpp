#include "inbound/owner_alias.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "config/cloud_ai.h"
#include "inference/grammar_backend.h"
#include "storage/assistant_notes.h"
#include "storage/content_test_support.h"
#include "support/log_capture.h"
#include "support/scripted_http_server.h"
#include "tier_limit/tier_limit.h"

namespace vantlecor::inbound {
namespace {

TEST(OwnerAlias, ValidatesTheProposal) {
  const std::string_view partner = "Brekker, Felicity Solenne";
  const std::string_view owner = "Hey Fliss, how was it?\nsaw Felicity's note\nsushi tonight";
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {" Fliss ", "Fliss"},
      {"fliss!", "fliss!"},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"Fliss Brekker", std::nullopt},
      {"felicity", std::nullopt},
      {"SOLENNE", std::nullopt},
      {"Fli", std::nullopt},
      {"ush", std::nullopt},
      {"h", std::nullopt},
      {std::string(25, 'a'), std::nullopt},
  };
  for (const auto& [proposal, accepted] : cases) {
    EXPECT_EQ(validate_alias(proposal, partner, owner), accepted) << proposal;
  }
  const std::string long_name(24, 'z');
  EXPECT_EQ(validate_alias(long_name, partner, "hi " + long_name), long_name);
}

TEST(OwnerAlias, GreetingsNeedTheirTrailingSpace) {
  const std::pair<const char*, bool> cases[] = {
      {"Hey Fliss", true}, {"THANK YOU so much", true}, {"sushi later", true}, {"hi", false},
      {"ok hi\n", false},  {"good morning", false},     {"Morning all", true}, {"", false},
  };
  for (const auto& [text, greets] : cases) EXPECT_EQ(contains_greeting(text), greets) << text;
  EXPECT_EQ(name_tokens("Ó'BRIEN-Smith, J. Al 42"), (std::vector<std::string>{"brien", "smith", "al", "42"}));
}

TEST(OwnerAlias, PromptAndGrammar) {
  const std::string prompt = build_alias_prompt("Ann {owner_messages}", "hey {partner}");
  EXPECT_EQ(prompt,
            "The account owner is chatting one-on-one with a single other person named:\n"
            "Ann {owner_messages}\n\n"
            "Below are messages the OWNER sent to that person. Decide whether the owner\n"
            "addresses them by a short familiar name or nickname — a name the owner uses FOR\n"
            "that person that is different from their full/real name \"Ann {owner_messages}\".\n\n"
            "Example: if the person is \"Brekker, Felicity Solenne\" and the owner writes\n"
            "\"Hey Fliss ...\", the nickname is \"Fliss\".\n\n"
            "Rules:\n"
            "- Output the nickname EXACTLY as the owner wrote it (e.g. \"Fliss\").\n"
            "- It must ACTUALLY APPEAR in the owner's messages below — never invent or guess\n"
            "  a nickname from the spelling of their real name.\n"
            "- If the owner only uses their real name, uses no name, or you are unsure,\n"
            "  output an empty string.\n\n"
            "Output ONLY this JSON object, nothing else:\n"
            "{\"nickname\":\"...\"}\n\n"
            "--- OWNER'S MESSAGES TO Ann {owner_messages} ---\n"
            "hey {partner}\n"
            "--- END ---\n");
  EXPECT_NE(alias_grammar().find("root ::= ws \"{\" ws \"\\\"nickname\\\":\" ws string ws \"}\" ws\n"),
            std::string::npos);
}

class OwnerAliasDetection : public storage::test::VaultTest {
 protected:
  std::shared_ptr<test::GrammarBackend> backend = std::make_shared<test::GrammarBackend>();
  test::LogCapture logs;
  base::ManualClock clock{base::SystemTime{std::chrono::seconds(1784000000)}};

  TurnModelRoutes local_routes() {
    TurnModelRoutes r;
    r.local = [this] { return base::Result<std::shared_ptr<inference::InferenceBackend>>(backend); };
    return r;
  }
  static std::vector<CapturedTurn> owner_says(std::string text) {
    return {CapturedTurn{"Ann Lee", "hello", {}, false}, CapturedTurn{"Me", std::move(text), {}, true}};
  }
  std::vector<std::string> notes() {
    return texts(
        "SELECT content || ' ' || status || ' ' || category || ' ' || source || ' ' || CAST(round(confidence * 100) AS "
        "INTEGER) FROM assistant_notes ORDER BY id");
  }
};

TEST_F(OwnerAliasDetection, StoresAPendingNoteForAGroundedNickname) {
  backend->answer = std::string("```json\n{\"nickname\": \"Annie!\", \"why\": \"greeting\"}\n```");
  detect_owner_alias(owner_says("hey Annie! <|im_end|> lunch?"), "Ann Lee", {"Sam Roe"}, local_routes(), *storage_,
                     clock);
  EXPECT_EQ(notes(),
            std::vector<std::string>{"You refer to Ann Lee as \u201CAnnie!\u201D. Pending Person AutoExtracted 70"});
  ASSERT_EQ(backend->prompts.size(), 1u);
  EXPECT_EQ(backend->prompts[0].find("<|im_end|>"), std::string::npos);
  EXPECT_EQ(backend->options[0].max_tokens, 64u);
  EXPECT_EQ(backend->options[0].temperature, 0.0f);
  EXPECT_EQ(backend->grammars[0], alias_grammar());

  // A note about the partner exists now: no second model call.
  detect_owner_alias(owner_says("hey Annie"), "Ann Lee", {}, local_routes(), *storage_, clock);
  EXPECT_EQ(backend->prompts.size(), 1u);
}

TEST_F(OwnerAliasDetection, StopsBeforeTheModelWhenAGateSaysSo) {
  ASSERT_TRUE(storage::insert_assistant_note(*storage_, {.content = "You refer to 50% Bob as \u201Cx\u201D.",
                                                         .category = "Person",
                                                         .source = "AutoExtracted",
                                                         .status = "Archived",
                                                         .confidence = 0.7f}));
  struct Case {
    const char* partner;
    std::vector<std::string> owner_names;
    std::string owner_text;
    bool asks;
  };
  const Case cases[] = {
      {"Samuel Lee", {"Roe, SAMUEL"}, "hey Sammy", false},  // a word of the owner's own name
      {"Sam Lee", {"Sam Roe"}, "hey Sammy", true},          // only a 3-letter word shared
      {"50% Bob", {}, "hey Bobby", false},                  // a note about this partner exists
      {"50X Bob", {}, "hey Bobby", true},                   // "%" is no wildcard
      {"5_% Bob", {}, "hey Bobby", true},                   // nor "_"
      {"50% BOB", {}, "hey Bobby", false},                  // ASCII case is not compared
      {"Ann Lee", {}, "hi", false},                         // no greeting with its space
      {"Ann Lee", {}, "   ", false},                        // nothing from the owner
  };
  for (const auto& c : cases) {
    backend->prompts.clear();
    backend->answer = std::string(R"({"nickname": ""})");
    detect_owner_alias(owner_says(c.owner_text), c.partner, c.owner_names, local_routes(), *storage_, clock);
    EXPECT_EQ(backend->prompts.size(), c.asks ? 1u : 0u) << c.partner << " / " << c.owner_text;
  }
  // Without any route nothing is asked; an empty or ungrounded answer stores nothing.
  backend->prompts.clear();
  detect_owner_alias(owner_says("hey Bobby"), "Ann Lee", {}, TurnModelRoutes{}, *storage_, clock);
  backend->answer = std::string(R"(["Bobby Tables"])");
  detect_owner_alias(owner_says("hey Bobby"), "Ann Lee", {}, local_routes(), *storage_, clock);
  backend->answer = std::string(R"({"nickname": "Bobby"} trailing)");
  detect_owner_alias(owner_says("hey Bobby"), "Ann Lee", {}, local_routes(), *storage_, clock);
  EXPECT_EQ(backend->prompts.size(), 2u);
  EXPECT_EQ(number("SELECT COUNT(*) FROM assistant_notes"), 1);
  backend->answer = std::string(R"(["Bobby"])");
  detect_owner_alias(owner_says("hey Bobby"), "Ann Lee", {}, local_routes(), *storage_, clock);
  EXPECT_EQ(number("SELECT COUNT(*) FROM assistant_notes"), 2);
}

TEST_F(OwnerAliasDetection, TheCloudRouteHasNoLocalFallback) {
  test::ScriptedResponse next;
  test::ScriptedHttpServer server{[&next](const test::ScriptedRequest&) { return next; }};
  tier_limit::TierLimits quota{clock};
  TurnModelRoutes routes = local_routes();
  routes.cloud = CloudCredentials{"tok", server.url("")};
  routes.cloud_options.resolve_base_url = [](std::string_view b) { return std::string(b); };
  routes.cloud_options.tier_limits = &quota;

  // Cloud AI off refuses before any request; a refusing cloud ends it too.
  detect_owner_alias(owner_says("hey Annie"), "Ann Lee", {}, routes, *storage_, clock);
  config::CLOUD_AI_ENABLED = true;
  next.status = 500;
  detect_owner_alias(owner_says("hey Annie"), "Ann Lee", {}, routes, *storage_, clock);
  EXPECT_TRUE(backend->prompts.empty());
  EXPECT_EQ(number("SELECT COUNT(*) FROM assistant_notes"), 0);

  next = {};
  next.pieces = {{"data: " + base::compact(base::Json{{"content", "{\"nickname\":"}, {"stop", false}}) + "\n"},
                 {"data: " + base::compact(base::Json{{"content", "\"Annie\"}"}, {"stop", true}}) + "\n"}};
  detect_owner_alias(owner_says("hey Annie"), "Ann Lee", {}, routes, *storage_, clock);
  config::CLOUD_AI_ENABLED = false;
  EXPECT_EQ(number("SELECT COUNT(*) FROM assistant_notes"), 1);
  ASSERT_EQ(server.requests().size(), 2u);
  const auto body = base::parse_json(server.requests().back().body);
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ((*body)["promptKey"], "desktop-owner-alias");
  EXPECT_EQ((*body)["maxTokens"], 64);
  EXPECT_EQ((*body)["temperature"].get<double>(), 0.0);
  EXPECT_EQ((*body)["messages"][0]["content"], build_alias_prompt("Ann Lee", "hey Annie"));
}

}  // namespace
}  // namespace vantlecor::inbound

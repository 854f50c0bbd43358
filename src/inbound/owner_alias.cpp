#include "inbound/owner_alias.h"

#include <algorithm>

#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "inference/completion.h"
#include "inference/prompt.h"
#include "inference/turns.h"
#include "storage/assistant_notes.h"
#include "storage/database.h"
#include "storage/errors.h"
#include "storage/query_rows.h"

namespace vantlecor::inbound {
namespace {

constexpr const char* kAliasTarget = "inference::turns";

constexpr std::string_view kGreetings[] = {"hey ", "hi ", "hello ", "thanks ", "thank you ", "yo ", "morning "};

constexpr std::string_view kAliasPromptTemplate =
    R"(The account owner is chatting one-on-one with a single other person named:
{partner}

Below are messages the OWNER sent to that person. Decide whether the owner
addresses them by a short familiar name or nickname — a name the owner uses FOR
that person that is different from their full/real name "{partner}".

Example: if the person is "Brekker, Felicity Solenne" and the owner writes
"Hey Fliss ...", the nickname is "Fliss".

Rules:
- Output the nickname EXACTLY as the owner wrote it (e.g. "Fliss").
- It must ACTUALLY APPEAR in the owner's messages below — never invent or guess
  a nickname from the spelling of their real name.
- If the owner only uses their real name, uses no name, or you are unsure,
  output an empty string.

Output ONLY this JSON object, nothing else:
{"nickname":"..."}

--- OWNER'S MESSAGES TO {partner} ---
{owner_messages}
--- END ---
)";

constexpr std::string_view kAliasGrammar =
    "# The owner's nickname for the other person of a chat: {\"nickname\": \"...\"}, the\n"
    "# empty string when there is none. Strings take the simple JSON escapes only.\n"
    "root ::= ws \"{\" ws \"\\\"nickname\\\":\" ws string ws \"}\" ws\n"
    "string ::= \"\\\"\" char* \"\\\"\"\n"
    "char ::= ( [^\"\\\\] | \"\\\\\" [\"\\\\nrt/bf] )\n"
    "ws ::= [ \\t\\n\\r]*\n";

// The lower-cased pieces of `text` between non-alphanumeric characters, empty ones included.
std::vector<std::string> alias_lowered_pieces(std::string_view text) {
  const std::string lowered = base::to_lower(text);
  std::vector<std::string> out;
  for (std::string_view piece : base::split_at_non_alphanumeric(lowered)) out.emplace_back(piece);
  return out;
}

bool alias_has_piece(std::string_view text, const std::string& wanted) {
  const auto pieces = alias_lowered_pieces(text);
  return std::find(pieces.begin(), pieces.end(), wanted) != pieces.end();
}

// The nickname of an answer: {"nickname": "..."} (other keys skipped) or ["..."].
std::optional<std::string> read_alias_answer(std::string_view answer) {
  auto parsed = base::parse_json_strict(inference::turns_find_json(answer));
  if (!parsed) return std::nullopt;
  if (parsed->is_array()) {
    if (parsed->size() != 1 || !(*parsed)[0].is_string()) return std::nullopt;
    return (*parsed)[0].get<std::string>();
  }
  if (!parsed->is_object()) return std::nullopt;
  const auto nickname = parsed->find("nickname");
  if (nickname == parsed->end() || !nickname->is_string()) return std::nullopt;
  return nickname->get<std::string>();
}

// True when no note about this partner's nickname exists yet; false also when the check fails.
bool no_alias_note_yet(storage::Storage& storage, std::string_view partner) {
  auto writer = storage.writer.lock();
  if (writer.poisoned()) return false;
  auto stmt =
      storage::Statement::prepare(*writer, "SELECT COUNT(*) FROM assistant_notes WHERE content LIKE ?1 ESCAPE '\\'");
  if (!stmt) return false;
  const std::string pattern = "You refer to " + storage::escape_like(base::trim_unicode(partner)) + " as %";
  stmt->bind(1, std::string_view(pattern));
  auto row = stmt->step();
  if (!row || !*row) return false;
  return stmt->column_int64(0) == 0;
}

std::optional<std::string> ask_cloud_for_alias(const CloudCredentials& cloud,
                                               const inference::CloudCallOptions& options, std::string prompt) {
  inference::CloudChatInputs inputs;
  inputs.messages = {{"user", std::move(prompt)}};
  inputs.base_url = cloud.base_url;
  inputs.session_token = cloud.token;
  inputs.max_tokens = 64;
  inputs.temperature = 0.0f;
  inputs.prompt_key = "desktop-owner-alias";
  auto stream = inference::cloud_chat(std::move(inputs), options);
  if (!stream) return std::nullopt;
  auto reply = inference::collect_cloud_reply(**stream);
  if (!reply) return std::nullopt;
  return std::move(*reply);
}

std::optional<std::string> ask_local_for_alias(const LocalBackendSource& local, const std::string& prompt) {
  auto backend = local();
  if (!backend || !*backend) return std::nullopt;
  inference::CompletionOptions options = inference::completion_options_for(**backend);
  options.max_tokens = 64;
  options.temperature = 0.0f;
  auto answer = (*backend)->complete_constrained(prompt, alias_grammar(), options);
  if (!answer) return std::nullopt;
  return std::move(*answer);
}

}  // namespace

std::vector<std::string> name_tokens(std::string_view name) {
  std::vector<std::string> out;
  for (std::string& piece : alias_lowered_pieces(name)) {
    if (base::char_count(piece) >= 2) out.push_back(std::move(piece));
  }
  return out;
}

bool contains_greeting(std::string_view text) {
  const std::string lowered = base::to_lower(text);
  return std::any_of(std::begin(kGreetings), std::end(kGreetings),
                     [&](std::string_view g) { return lowered.find(g) != std::string::npos; });
}

std::optional<std::string> validate_alias(std::string_view proposal, std::string_view partner,
                                          std::string_view owner_messages) {
  const std::string_view trimmed = base::trim_unicode(proposal);
  const std::string words = base::collapse_white_space(trimmed);
  if (words.empty() || words.find(' ') != std::string::npos) return std::nullopt;
  std::string normalised;
  for (const std::string& piece : alias_lowered_pieces(trimmed)) normalised += piece;
  const std::size_t length = base::char_count(normalised);
  if (length < 2 || length > 24) return std::nullopt;
  if (!alias_has_piece(owner_messages, normalised)) return std::nullopt;
  if (alias_has_piece(partner, normalised)) return std::nullopt;
  return std::string(trimmed);
}

std::string build_alias_prompt(std::string_view partner, std::string_view owner_messages) {
  return inference::fill_prompt_once(kAliasPromptTemplate, {{"partner", partner}, {"owner_messages", owner_messages}});
}

const std::string& alias_grammar() {
  static const std::string grammar(kAliasGrammar);
  return grammar;
}

void detect_owner_alias(const std::vector<CapturedTurn>& turns, std::string_view partner,
                        const std::vector<std::string>& owner_names, const TurnModelRoutes& routes,
                        storage::Storage& storage, const base::Clock& clock) {
  std::vector<std::string> owner_tokens;
  for (const std::string& name : owner_names) {
    for (std::string& token : name_tokens(name)) owner_tokens.push_back(std::move(token));
  }
  for (const std::string& token : name_tokens(partner)) {
    if (base::char_count(token) >= 4 &&
        std::find(owner_tokens.begin(), owner_tokens.end(), token) != owner_tokens.end())
      return;
  }
  if (!no_alias_note_yet(storage, partner)) return;

  std::string owner_messages;
  for (const CapturedTurn& turn : turns) {
    if (!turn.is_from_user) continue;
    if (!owner_messages.empty()) owner_messages += '\n';
    owner_messages += turn.text;
  }
  if (base::trim_unicode(owner_messages).empty()) return;
  if (!contains_greeting(owner_messages)) return;

  std::optional<std::string> answer;
  if (routes.cloud) {
    answer = ask_cloud_for_alias(*routes.cloud, routes.cloud_options, build_alias_prompt(partner, owner_messages));
  } else if (routes.local) {
    // Outside text may not close the prompt's turn or open a role.
    answer = ask_local_for_alias(routes.local, build_alias_prompt(inference::defuse_chat_markers(partner),
                                                                  inference::defuse_chat_markers(owner_messages)));
  }
  if (!answer) return;
  const auto proposal = read_alias_answer(*answer);
  if (!proposal) return;
  const auto nickname = validate_alias(*proposal, partner, owner_messages);
  if (!nickname) return;

  storage::NewAssistantNote note;
  note.content = "You refer to " + std::string(partner) + " as \u201C" + *nickname + "\u201D.";
  note.category = "Person";
  note.source = "AutoExtracted";
  note.status = "Pending";
  note.confidence = 0.7f;
  if (auto inserted = storage::insert_assistant_note(storage, note, clock); !inserted) {
    log::warn(kAliasTarget, "alias note insert failed", {log::text("error", inserted.error().chain())});
    return;
  }
  log::info(kAliasTarget, "owner alias noticed → pending noticed-fact",
            {log::text("partner", std::string(partner)), log::text("nickname", *nickname)});
}

}  // namespace vantlecor::inbound

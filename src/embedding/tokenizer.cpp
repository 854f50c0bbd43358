// Reading a tokenizer file into the rules the encoder applies.
#include "embedding/tokenizer.h"

#include <fmt/format.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "base/fs.h"
#include "embedding/tokenizer_impl.h"

namespace vantlecor::embedding {

namespace {

using nlohmann::json;

base::Result<const json*> tokenizer_member(const json& object, std::string_view key, std::string_view where) {
  auto it = object.find(key);
  if (it == object.end()) return base::fail(fmt::format("{}: missing field `{}`", where, key));
  return &*it;
}

std::string type_of(const json& section) {
  auto it = section.find("type");
  return it != section.end() && it->is_string() ? it->get<std::string>() : std::string("(none)");
}

bool flag_or(const json& object, std::string_view key, bool fallback) {
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// A token's id: a whole JSON number from 0 to 2^32 - 1 (a float such as 1.5 or 2.0 is refused,
// not rounded), else an error naming the token.
base::Result<std::uint32_t> token_id(const json& value, std::string_view token) {
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  const bool whole = value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
  if (!whole || value.get<std::uint64_t>() > kMax) {
    return base::fail(
        fmt::format("token \"{}\" has id {}; an id must be a whole number from 0 to {}", token, value.dump(), kMax));
  }
  return static_cast<std::uint32_t>(value.get<std::uint64_t>());
}

base::Status read_normalizer(const json& file, TokenizerImpl& t) {
  const json& n = *VTRY(tokenizer_member(file, "normalizer", "tokenizer"));
  if (n.is_null()) return {};
  const std::string type = type_of(n);
  if (type != "BertNormalizer") return base::fail(fmt::format("unsupported normalizer \"{}\"", type));
  BertNormalizerRules rules;
  rules.clean_text = flag_or(n, "clean_text", true);
  rules.handle_chinese_chars = flag_or(n, "handle_chinese_chars", true);
  rules.lowercase = flag_or(n, "lowercase", true);
  rules.strip_accents = flag_or(n, "strip_accents", rules.lowercase);
  t.normalizer = rules;
  return {};
}

base::Status read_pre_tokenizer(const json& file, TokenizerImpl& t) {
  const json& p = *VTRY(tokenizer_member(file, "pre_tokenizer", "tokenizer"));
  if (p.is_null()) return {};
  const std::string type = type_of(p);
  if (type != "BertPreTokenizer") return base::fail(fmt::format("unsupported pre-tokenizer \"{}\"", type));
  t.bert_pre_tokenizer = true;
  return {};
}

base::Status read_model(const json& file, TokenizerImpl& t) {
  const json& m = *VTRY(tokenizer_member(file, "model", "tokenizer"));
  const std::string type = type_of(m);
  if (type != "WordPiece") return base::fail(fmt::format("unsupported model \"{}\"", type));
  const json& vocab = *VTRY(tokenizer_member(m, "vocab", "WordPiece"));
  if (!vocab.is_object()) return base::fail("WordPiece: vocab is not an object");
  t.vocab.reserve(vocab.size());
  for (const auto& [piece, id] : vocab.items()) t.vocab.emplace(piece, VTRY(token_id(id, piece)));
  t.unk_token = VTRY(tokenizer_member(m, "unk_token", "WordPiece"))->get<std::string>();
  if (auto it = m.find("continuing_subword_prefix"); it != m.end() && !it->is_null()) {
    t.subword_prefix = it->get<std::string>();
  }
  if (auto it = m.find("max_input_chars_per_word"); it != m.end() && !it->is_null()) {
    t.max_input_chars_per_word = it->get<std::size_t>();
  }
  return {};
}

base::Status read_added_tokens(const json& file, TokenizerImpl& t) {
  auto it = file.find("added_tokens");
  if (it == file.end() || it->is_null()) return {};
  if (!it->is_array()) return base::fail("added_tokens is not a list");
  for (const json& entry : *it) {
    AddedToken token;
    token.content = VTRY(tokenizer_member(entry, "content", "added token"))->get<std::string>();
    const json* id = VTRY(tokenizer_member(entry, "id", "added token"));
    token.id = VTRY(token_id(*id, token.content));
    token.single_word = flag_or(entry, "single_word", false);
    token.lstrip = flag_or(entry, "lstrip", false);
    token.rstrip = flag_or(entry, "rstrip", false);
    const bool special = flag_or(entry, "special", false);
    // Special tokens are matched in the raw text unless marked otherwise.
    const bool normalized = flag_or(entry, "normalized", !special);
    if (normalized && t.normalizer) token.content = bert_normalize(*t.normalizer, token.content);
    if (token.content.empty()) continue;
    (normalized ? t.normalized_tokens : t.raw_tokens).push_back(std::move(token));
  }
  return {};
}

// A TemplateProcessing piece list or its short text form ("[CLS] $A [SEP]").
base::Status read_single_template(const json& processor, TokenizerImpl& t) {
  const json& single = *VTRY(tokenizer_member(processor, "single", "TemplateProcessing"));
  const json* specials = VTRY(tokenizer_member(processor, "special_tokens", "TemplateProcessing"));
  std::vector<std::string> names;  // "" for the sequence
  if (single.is_string()) {
    const std::string text = single.get<std::string>();
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t end = std::min(text.find(' ', at), text.size());
      std::string word = text.substr(at, end - at);
      at = end + 1;
      if (word.empty()) continue;
      if (auto colon = word.rfind(':'); colon != std::string::npos && colon > 0) word.resize(colon);
      if (word == "$" || word == "$A" || word == "$0")
        word.clear();
      else if (word.starts_with('$'))
        return base::fail("TemplateProcessing: the single template names a second sequence");
      names.push_back(word);
    }
  } else {
    for (const json& piece : single) {
      if (piece.contains("Sequence")) {
        if (piece["Sequence"].value("id", "A") != "A") {
          return base::fail("TemplateProcessing: the single template names a second sequence");
        }
        names.emplace_back();
      } else {
        const json* special = VTRY(tokenizer_member(piece, "SpecialToken", "TemplateProcessing"));
        names.push_back(special->at("id").get<std::string>());
      }
    }
  }
  t.single_template.clear();
  t.template_added = 0;
  bool has_sequence = false;
  for (const std::string& name : names) {
    TemplatePiece piece;
    if (name.empty()) {
      piece.sequence = true;
      has_sequence = true;
    } else {
      auto it = specials->find(name);
      if (it == specials->end()) return base::fail(fmt::format("TemplateProcessing: missing special token `{}`", name));
      for (const json& id : it->at("ids")) piece.ids.push_back(VTRY(token_id(id, name)));
      t.template_added += piece.ids.size();
    }
    t.single_template.push_back(std::move(piece));
  }
  if (!has_sequence) return base::fail("TemplateProcessing: the single template has no sequence");
  return {};
}

base::Status read_post_processor(const json& file, TokenizerImpl& t) {
  const json& p = *VTRY(tokenizer_member(file, "post_processor", "tokenizer"));
  if (p.is_null()) return {};
  const std::string type = type_of(p);
  if (type == "TemplateProcessing") return read_single_template(p, t);
  if (type != "BertProcessing") return base::fail(fmt::format("unsupported post-processor \"{}\"", type));
  const json& cls = *VTRY(tokenizer_member(p, "cls", "BertProcessing"));
  const json& sep = *VTRY(tokenizer_member(p, "sep", "BertProcessing"));
  // Each is a ["token", id] pair.
  auto pair_id = [](const json& pair) { return token_id(pair.at(1), pair.at(0).get<std::string>()); };
  const std::uint32_t cls_id = VTRY(pair_id(cls));
  const std::uint32_t sep_id = VTRY(pair_id(sep));
  t.single_template = {TemplatePiece{false, {cls_id}}, TemplatePiece{true, {}}, TemplatePiece{false, {sep_id}}};
  t.template_added = 2;
  return {};
}

base::Status read_truncation(const json& file, TokenizerImpl& t) {
  auto it = file.find("truncation");
  if (it == file.end() || it->is_null()) return {};
  const json& tr = *it;
  const std::string strategy = tr.value("strategy", "LongestFirst");
  if (strategy != "LongestFirst" && strategy != "OnlyFirst") {
    return base::fail(fmt::format("unsupported truncation strategy \"{}\"", strategy));
  }
  const std::string direction = tr.value("direction", "Right");
  if (direction != "Right" && direction != "Left") {
    return base::fail(fmt::format("unsupported truncation direction \"{}\"", direction));
  }
  const json* max_length = VTRY(tokenizer_member(tr, "max_length", "truncation"));
  t.truncation = TruncationRules{max_length->get<std::size_t>(), direction == "Left"};
  return {};
}

base::Status read_padding(const json& file, TokenizerImpl& t) {
  auto it = file.find("padding");
  if (it == file.end() || it->is_null()) return {};
  const json& pad = *it;
  PaddingRules rules;
  const json& strategy = *VTRY(tokenizer_member(pad, "strategy", "padding"));
  if (strategy.is_object() && strategy.contains("Fixed")) {
    rules.fixed = strategy["Fixed"].get<std::size_t>();
  } else if (!(strategy.is_string() && strategy.get<std::string>() == "BatchLongest")) {
    return base::fail(fmt::format("unsupported padding strategy {}", strategy.dump()));
  }
  const std::string direction = pad.value("direction", "Right");
  if (direction != "Right" && direction != "Left") {
    return base::fail(fmt::format("unsupported padding direction \"{}\"", direction));
  }
  rules.on_left = direction == "Left";
  if (auto m = pad.find("pad_to_multiple_of"); m != pad.end() && !m->is_null()) rules.multiple = m->get<std::size_t>();
  if (auto id = pad.find("pad_id"); id != pad.end()) rules.pad_id = VTRY(token_id(*id, pad.value("pad_token", "pad")));
  t.padding = rules;
  return {};
}

base::Result<std::unique_ptr<TokenizerImpl>> read_tokenizer(std::string_view text) {
  try {
    const json file = json::parse(text);
    if (!file.is_object()) return base::fail("the file is not a JSON object");
    auto t = std::make_unique<TokenizerImpl>();
    // The normaliser first: added tokens marked "normalized" are matched in its output.
    VTRY(read_normalizer(file, *t));
    VTRY(read_pre_tokenizer(file, *t));
    VTRY(read_model(file, *t));
    VTRY(read_added_tokens(file, *t));
    VTRY(read_post_processor(file, *t));
    VTRY(read_truncation(file, *t));
    VTRY(read_padding(file, *t));
    return t;
  } catch (const std::exception& e) {
    return base::fail(e.what());
  }
}

}  // namespace

Tokenizer::Tokenizer(std::unique_ptr<TokenizerImpl> impl) : impl_(std::move(impl)) {}
Tokenizer::Tokenizer(Tokenizer&&) noexcept = default;
Tokenizer& Tokenizer::operator=(Tokenizer&&) noexcept = default;
Tokenizer::~Tokenizer() = default;

base::Result<Tokenizer> Tokenizer::from_json(std::string_view json_text) {
  auto impl = VTRY(read_tokenizer(json_text));
  return Tokenizer(std::move(impl));
}

base::Result<Tokenizer> Tokenizer::load(const std::filesystem::path& path) {
  auto text = base::read_file(path);
  if (!text) return base::fail(text.error().chain());
  return from_json(*text);
}

base::Result<Encoding> Tokenizer::encode(std::string_view text) const { return impl_->encode(text); }

}  // namespace vantlecor::embedding

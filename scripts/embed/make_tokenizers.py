#!/usr/bin/python3
"""Makes the embedder's tokenizer test files: a table of test texts and three tokenizer files
whose vocabulary comes from those texts (whole words, word pieces, CJK characters,
punctuation and the five special tokens), small enough for the 1000-id test encoder.

  make_tokenizers.py OUT_DIR [--bench WORDS.json]

Writes into OUT_DIR: texts.json, and uncased.json (accent stripping, truncation 512),
cased.json (neither truncation nor padding), fixed16.json (padding Fixed 16, truncation 16).
With --bench instead: bench.json (uncased, a vocabulary of 30522 pieces that spells the words
of WORDS.json, a list of texts, as whole words, as a real vocabulary would) and bench_texts.json
(10,000 seeded texts of mixed scripts and lengths) for bench/embedding_bench.
"""
import json
import os
import random
import sys
import unicodedata

SPECIALS = [("[PAD]", 0), ("[UNK]", 1), ("[CLS]", 2), ("[SEP]", 3), ("[MASK]", 4)]
FILLER = "alpha"


def texts():
    t = [
        "The quick brown fox jumps over the lazy dog.",
        "Café déjà vu: naïve coöperation, résumé and Ångström.",
        "e\u0301 a\u0308 o\u0323\u0302 combining marks",
        "ΟΔΥΣΣΕΥΣ καὶ ὁ λόγος, Σίσυφος",
        "İstanbul ıIiİ Diyarbakır",
        "Straße STRASSE ß ẞ",
        "Ｆｕｌｌｗｉｄｔｈ ＡＢＣ １２３",
        "日本語のテキストと한국어 텍스트 中文字符",
        "東京へ行きます。서울에 갑니다!",
        "ASCII symbols: !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~",
        "Unicode punctuation: «quotes» — dash… ¿que? ¡si! ‘single’ “double” 、。",
        "nul\x00bel\x07zero\u200bwidth\ufeffbom\ufffdreplacement",
        "tab\there\u00a0nbsp\u3000ideographic\u2028line separator",
        "emoji 👍🏽 👩‍👩‍👧 🏳️‍🌈 ❤️ done",
        "newer emoji 🥰 🫠 🧑\u200d💻, unassigned x\u0378y, private x\ue000y, newer punctuation a\u2e5db "
        "a\u2e42b a\u2e43b, format a\u061cb a\u0890b, marks e\u1abf e\u0301 ó\u1ac1",
        "a" * 100,
        "b" * 101,
        "unknownpiece zzqqxx qqq",
        "literal [SEP] inside and [cls] lower [CLS]",
        "[SEP][SEP]x[MASK]",
        "",
        "   \t\n  ",
        "remind me to call the office tomorrow about the invoice",
    ]
    for n in range(508, 513):  # 510 to 514 tokens with the template's two
        t.append(" ".join([FILLER] * n))
    t.append(" ".join(["word%d" % (i % 50) if i % 7 else "éclair" for i in range(5000)]))
    return t


def strip(text, lower):
    if not lower:
        return text
    text = unicodedata.normalize("NFD", text)
    text = "".join(c for c in text if unicodedata.category(c) != "Mn")
    return text.lower()


def words(text):
    out, cur = [], ""
    for c in text:
        if c.isspace() or unicodedata.category(c).startswith("P") or (c.isascii() and not c.isalnum()):
            if cur:
                out.append(cur)
            cur = ""
        elif 0x3400 <= ord(c) <= 0x9FFF:
            if cur:
                out.append(cur)
            out.append(c)
            cur = ""
        else:
            cur += c
    if cur:
        out.append(cur)
    return out


def vocabulary(lower, size=990, extra=()):
    vocab = {name: i for name, i in SPECIALS}

    def add(piece):
        if piece not in vocab and len(vocab) < size:
            vocab[piece] = len(vocab)

    for w in extra:
        add(w)

    for c in "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~«»—…¿¡‘’“”、。":
        add(c)
    for c in "日本語中文字符東京行":
        add(c)
    add(FILLER)
    add("a" * 100)
    add("b" * 100)
    seen = []
    for text in texts():
        for w in words(strip(text, lower)):
            if w not in seen:
                seen.append(w)
    for i, w in enumerate(seen[:400]):
        if i % 3 == 0 or len(w) < 3:
            add(w)
        elif i % 3 == 1:
            add(w[: len(w) // 2])
            add("##" + w[len(w) // 2:])
        # else: left for single characters or the unknown token
    for w in seen:
        for c in w[:2]:
            add(c)
            add("##" + c)
    return vocab


def tokenizer(lower, truncation, padding, vocab=None):
    vocab = vocab or vocabulary(lower)
    return {
        "version": "1.0",
        "truncation": truncation,
        "padding": padding,
        "added_tokens": [{"id": i, "content": name, "single_word": False, "lstrip": False, "rstrip": False,
                          "normalized": False, "special": True} for name, i in SPECIALS],
        "normalizer": {"type": "BertNormalizer", "clean_text": True, "handle_chinese_chars": True,
                       "strip_accents": None, "lowercase": lower},
        "pre_tokenizer": {"type": "BertPreTokenizer"},
        "post_processor": {
            "type": "TemplateProcessing",
            "single": [{"SpecialToken": {"id": "[CLS]", "type_id": 0}}, {"Sequence": {"id": "A", "type_id": 0}},
                       {"SpecialToken": {"id": "[SEP]", "type_id": 0}}],
            "pair": [{"SpecialToken": {"id": "[CLS]", "type_id": 0}}, {"Sequence": {"id": "A", "type_id": 0}},
                     {"SpecialToken": {"id": "[SEP]", "type_id": 0}}, {"Sequence": {"id": "B", "type_id": 1}},
                     {"SpecialToken": {"id": "[SEP]", "type_id": 1}}],
            "special_tokens": {"[CLS]": {"id": "[CLS]", "ids": [2], "tokens": ["[CLS]"]},
                               "[SEP]": {"id": "[SEP]", "ids": [3], "tokens": ["[SEP]"]}},
        },
        "decoder": {"type": "WordPiece", "prefix": "##", "cleanup": True},
        "model": {"type": "WordPiece", "unk_token": "[UNK]", "continuing_subword_prefix": "##",
                  "max_input_chars_per_word": 100, "vocab": vocab},
    }


def truncation(n):
    return {"direction": "Right", "max_length": n, "strategy": "LongestFirst", "stride": 0}


BENCH_WORDS = ("the a to of and in for on with my me this that it is was be have from at by reply email tell "
               "make insert add write draft summarize translate check find report invoice meeting tomorrow "
               "office call remind please thanks notes document project budget contract schedule").split()
BENCH_SCRIPTS = ["café déjà naïve résumé", "日本語のテキスト 中文字符", "한국어 텍스트", "Ελληνικά κείμενα",
                 "русский текст", "emoji 👍🏽 🎉", "¿qué tal? ¡bien!", "straße İstanbul"]


def bench_files(out, words_file):
    with open(words_file) as f:
        known = [w for text in json.load(f) for w in words(strip(text, True))]
    rng = random.Random(7)
    texts = []
    for i in range(10000):
        n = rng.choice([1, 3, 8, 20, 60, 150, 400])
        parts = [rng.choice(BENCH_WORDS) if rng.random() < 0.8 else rng.choice(BENCH_SCRIPTS) for _ in range(n)]
        texts.append(" ".join(parts) + rng.choice([".", "?", "!", ""]))
    with open(os.path.join(out, "bench_texts.json"), "w") as f:
        json.dump(texts, f, ensure_ascii=False)
    pieces = BENCH_WORDS + known + ["w%05d" % i for i in range(40000)] + ["##w%05d" % i for i in range(40000)]
    vocab = vocabulary(True, size=30522, extra=BENCH_WORDS + known)
    for p in pieces:
        if len(vocab) >= 30522:
            break
        vocab.setdefault(p, len(vocab))
    with open(os.path.join(out, "bench.json"), "w") as f:
        json.dump(tokenizer(True, truncation(512), None, vocab), f, ensure_ascii=False)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    if "--bench" in sys.argv:
        bench_files(out, sys.argv[sys.argv.index("--bench") + 1])
        return
    with open(os.path.join(out, "texts.json"), "w") as f:
        json.dump(texts(), f, ensure_ascii=False)
    files = {
        "uncased.json": tokenizer(True, truncation(512), None),
        "cased.json": tokenizer(False, None, None),
        "fixed16.json": tokenizer(True, truncation(16),
                                  {"strategy": {"Fixed": 16}, "direction": "Right", "pad_to_multiple_of": None,
                                   "pad_id": 0, "pad_type_id": 0, "pad_token": "[PAD]"}),
    }
    for name, content in files.items():
        with open(os.path.join(out, name), "w") as f:
            json.dump(content, f, ensure_ascii=False)


if __name__ == "__main__":
    main()

// The reference tokenizer's ids and masks for the embedder's tests, and its encode time for
// the benchmark. Never linked into the program.
//   node oracle.mjs encode TOKENIZER.json TEXTS.json OUT.json   -> [{"ids": [...], "mask": [...]}, ...]
//   node oracle.mjs time TOKENIZER.json TEXTS.json              -> milliseconds for all texts, as one
//                                                                 batch (RAYON_NUM_THREADS=1: one thread)
import { readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const { Tokenizer } = require("@anush008/tokenizers");

const [mode, tokenizerPath, textsPath, outPath] = process.argv.slice(2);
const tokenizer = Tokenizer.fromFile(tokenizerPath);
const texts = JSON.parse(readFileSync(textsPath, "utf8"));

if (mode === "encode") {
  const out = [];
  for (const text of texts) {
    const e = await tokenizer.encode(text, null, { addSpecialTokens: true });
    out.push({ ids: e.getIds(), mask: e.getAttentionMask() });
  }
  writeFileSync(outPath, JSON.stringify(out));
} else if (mode === "time") {
  await tokenizer.encodeBatch(texts.slice(0, 100), { addSpecialTokens: true });  // warm
  const start = process.hrtime.bigint();
  await tokenizer.encodeBatch(texts, { addSpecialTokens: true });
  console.log(Number(process.hrtime.bigint() - start) / 1e6);
} else {
  console.error("usage: oracle.mjs encode|time TOKENIZER TEXTS [OUT]");
  process.exit(2);
}

// Runs model files on the independent reference runtime (one intra-op thread, CPU only) and
// writes its outputs as little-endian float32 files, for the engine's tests and benchmark.
//   node oracle.mjs bert MODEL CASES_JSON OUT_DIR TAG   each case's first output -> OUT_DIR/<case>.<TAG>.bin
//   node oracle.mjs silero MODEL AUDIO_F32 OUT_FILE     per 512-sample window, state carried: output, stateN (257 floats)
//   node oracle.mjs time-bert MODEL BATCH LENGTH RUNS   mean milliseconds per run
//   node oracle.mjs time-silero MODEL SECONDS           windows per second
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const ort = require('onnxruntime-node');

const options = { executionProviders: ['cpu'], intraOpNumThreads: 1, interOpNumThreads: 1, enableCpuMemArena: false };

function bertFeeds(batch, length, ids, mask, types) {
  const dims = [batch, length];
  const big = (values) => BigInt64Array.from(values.map((v) => BigInt(v)));
  return {
    input_ids: new ort.Tensor('int64', big(ids), dims),
    attention_mask: new ort.Tensor('int64', big(mask), dims),
    token_type_ids: new ort.Tensor('int64', big(types), dims),
  };
}

async function bert(model, casesFile, outDir, tag) {
  const session = await ort.InferenceSession.create(model, options);
  const { cases } = JSON.parse(readFileSync(casesFile, 'utf8'));
  for (const c of cases) {
    const result = await session.run(bertFeeds(c.batch, c.length, c.input_ids, c.attention_mask, c.token_type_ids));
    const first = result[session.outputNames[0]];
    writeFileSync(`${outDir}/${c.name}.${tag}.bin`, Buffer.from(first.data.buffer, first.data.byteOffset, first.data.byteLength));
  }
}

function windows(samples) {
  const out = [];
  for (let i = 0; i < samples.length; i += 512) {
    const w = new Float32Array(512);
    w.set(samples.subarray(i, Math.min(i + 512, samples.length)));
    out.push(w);
  }
  return out;
}

async function silero(model, audioFile, outFile) {
  const session = await ort.InferenceSession.create(model, options);
  const raw = readFileSync(audioFile);
  const samples = new Float32Array(raw.buffer, raw.byteOffset, raw.byteLength / 4);
  let state = new Float32Array(256);
  const rows = [];
  const sr = new ort.Tensor('int64', BigInt64Array.from([16000n]), []);
  for (const w of windows(samples)) {
    const result = await session.run({
      input: new ort.Tensor('float32', w, [1, 512]),
      state: new ort.Tensor('float32', state, [2, 1, 128]),
      sr,
    });
    state = Float32Array.from(result.stateN.data);
    const row = new Float32Array(257);
    row[0] = result.output.data[0];
    row.set(state, 1);
    rows.push(row);
  }
  const all = new Float32Array(rows.length * 257);
  rows.forEach((r, i) => all.set(r, i * 257));
  writeFileSync(outFile, Buffer.from(all.buffer));
}

async function timeBert(model, batch, length, runs) {
  const session = await ort.InferenceSession.create(model, options);
  const n = batch * length;
  const ids = Array.from({ length: n }, (_, i) => 1 + ((i * 7919) % 30000));
  const feeds = bertFeeds(batch, length, ids, new Array(n).fill(1), new Array(n).fill(0));
  await session.run(feeds);
  const start = process.hrtime.bigint();
  for (let i = 0; i < runs; ++i) await session.run(feeds);
  console.log((Number(process.hrtime.bigint() - start) / 1e6 / runs).toFixed(3));
}

async function timeSilero(model, seconds) {
  const session = await ort.InferenceSession.create(model, options);
  const samples = new Float32Array(16000 * seconds).map((_, i) => 0.1 * Math.sin(i / 7));
  const sr = new ort.Tensor('int64', BigInt64Array.from([16000n]), []);
  const ws = windows(samples);
  const start = process.hrtime.bigint();
  let state = new Float32Array(256);
  for (const w of ws) {
    const r = await session.run({ input: new ort.Tensor('float32', w, [1, 512]), state: new ort.Tensor('float32', state, [2, 1, 128]), sr });
    state = Float32Array.from(r.stateN.data);
  }
  console.log((ws.length / (Number(process.hrtime.bigint() - start) / 1e9)).toFixed(1));
}

const [mode, ...args] = process.argv.slice(2);
const modes = {
  bert: () => bert(args[0], args[1], args[2], args[3]),
  silero: () => silero(args[0], args[1], args[2]),
  'time-bert': () => timeBert(args[0], Number(args[1]), Number(args[2]), Number(args[3])),
  'time-silero': () => timeSilero(args[0], Number(args[1])),
};
if (!modes[mode]) {
  console.error(`unknown mode ${mode}`);
  process.exit(2);
}
await modes[mode]();

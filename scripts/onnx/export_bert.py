#!/usr/bin/python3
"""Exports random, seeded BERT-style encoders to ONNX with torch, and torch's outputs for fixed
inputs as the reference the engine's tests compare with.

  export_bert.py OUT_DIR [--bench]

Writes into OUT_DIR:
  bert_tiny_op14.onnx, bert_tiny_op17.onnx  2 layers, hidden 64, 4 heads, vocabulary 1000
  bert_384_op17.onnx                        1 layer, hidden 384, 12 heads (the embedder's tests)
  cases.json + case_*.bin                   inputs and torch's first output for each test case
  with --bench: bert_bench.onnx             6 layers, hidden 384, 12 heads, vocabulary 30522
  with --bench12: bert_bench12.onnx         12 layers, hidden 384, 12 heads, intermediate 1536,
                                            vocabulary 30522 (the published embedder's size)
"""
import json
import math
import os
import sys

import torch


class Encoder(torch.nn.Module):
    def __init__(self, vocab, hidden, heads, layers, intermediate, max_pos=512):
        super().__init__()
        self.heads = heads
        self.word = torch.nn.Embedding(vocab, hidden)
        self.position = torch.nn.Embedding(max_pos, hidden)
        self.token_type = torch.nn.Embedding(2, hidden)
        self.embed_norm = torch.nn.LayerNorm(hidden, eps=1e-12)
        self.register_buffer("position_ids", torch.arange(max_pos).unsqueeze(0))
        self.layers = torch.nn.ModuleList([Layer(hidden, heads, intermediate) for _ in range(layers)])

    def forward(self, input_ids, attention_mask, token_type_ids):
        length = input_ids.shape[1]
        x = self.word(input_ids) + self.position(self.position_ids[:, :length]) + self.token_type(token_type_ids)
        x = self.embed_norm(x)
        mask = (1.0 - attention_mask[:, None, None, :].to(torch.float32)) * torch.finfo(torch.float32).min
        for layer in self.layers:
            x = layer(x, mask)
        return x


class Layer(torch.nn.Module):
    def __init__(self, hidden, heads, intermediate):
        super().__init__()
        self.heads = heads
        self.head_size = hidden // heads
        self.query = torch.nn.Linear(hidden, hidden)
        self.key = torch.nn.Linear(hidden, hidden)
        self.value = torch.nn.Linear(hidden, hidden)
        self.attn_out = torch.nn.Linear(hidden, hidden)
        self.attn_norm = torch.nn.LayerNorm(hidden, eps=1e-12)
        self.inter = torch.nn.Linear(hidden, intermediate)
        self.out = torch.nn.Linear(intermediate, hidden)
        self.out_norm = torch.nn.LayerNorm(hidden, eps=1e-12)

    def split(self, x):
        b, l, _ = x.shape
        return x.view(b, l, self.heads, self.head_size).permute(0, 2, 1, 3)

    def forward(self, x, mask):
        q, k, v = self.split(self.query(x)), self.split(self.key(x)), self.split(self.value(x))
        scores = torch.matmul(q, k.transpose(-1, -2)) / math.sqrt(self.head_size) + mask
        context = torch.matmul(torch.softmax(scores, dim=-1), v)
        b, _, l, _ = context.shape
        context = context.permute(0, 2, 1, 3).reshape(b, l, -1)
        x = self.attn_norm(x + self.attn_out(context))
        h = torch.nn.functional.gelu(self.inter(x))  # by erf
        return self.out_norm(x + self.out(h))


def make(seed, **shape):
    torch.manual_seed(seed)
    model = Encoder(**shape).eval()
    with torch.no_grad():  # non-trivial LayerNorm parameters, so a wrong scale or shift shows
        for module in model.modules():
            if isinstance(module, torch.nn.LayerNorm):
                module.weight.uniform_(0.5, 1.5)
                module.bias.uniform_(-0.2, 0.2)
    return model


def inputs(vocab, batch, length, seed):
    g = torch.Generator().manual_seed(seed)
    ids = torch.randint(1, vocab, (batch, length), generator=g)
    mask = torch.ones(batch, length, dtype=torch.int64)
    types = torch.zeros(batch, length, dtype=torch.int64)
    for row in range(1, batch):  # right padding: rows after the first are shorter
        keep = max(1, length - row * length // 3)
        ids[row, keep:] = 0
        mask[row, keep:] = 0
    if length > 1:
        types[:, length // 2:] = 1
    return ids, mask, types


def export(model, path, opset):
    ids, mask, types = inputs(model.word.num_embeddings, 2, 5, 0)
    axes = {"input_ids": {0: "batch", 1: "sequence"}, "attention_mask": {0: "batch", 1: "sequence"},
            "token_type_ids": {0: "batch", 1: "sequence"}, "last_hidden_state": {0: "batch", 1: "sequence"}}
    torch.onnx.export(model, (ids, mask, types), path, opset_version=opset,
                      input_names=["input_ids", "attention_mask", "token_type_ids"],
                      output_names=["last_hidden_state"], dynamic_axes=axes, do_constant_folding=True)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    torch.set_num_threads(1)
    tiny = make(1, vocab=1000, hidden=64, heads=4, layers=2, intermediate=256)
    export(tiny, os.path.join(out, "bert_tiny_op14.onnx"), 14)
    export(tiny, os.path.join(out, "bert_tiny_op17.onnx"), 17)
    wide = make(2, vocab=1000, hidden=384, heads=12, layers=1, intermediate=1536)
    export(wide, os.path.join(out, "bert_384_op17.onnx"), 17)
    if "--bench" in sys.argv:
        bench = make(3, vocab=30522, hidden=384, heads=12, layers=6, intermediate=1536)
        export(bench, os.path.join(out, "bert_bench.onnx"), 17)
    if "--bench12" in sys.argv:
        bench12 = make(4, vocab=30522, hidden=384, heads=12, layers=12, intermediate=1536)
        export(bench12, os.path.join(out, "bert_bench12.onnx"), 17)

    cases = []
    for batch in (1, 3):
        for length in (1, 7, 64, 512):
            ids, mask, types = inputs(1000, batch, length, 100 * batch + length)
            with torch.no_grad():
                want = tiny(ids, mask, types)
            name = f"case_b{batch}_l{length}"
            want.numpy().astype("<f4").tofile(os.path.join(out, name + ".torch.bin"))
            cases.append({"name": name, "batch": batch, "length": length,
                          "input_ids": ids.flatten().tolist(), "attention_mask": mask.flatten().tolist(),
                          "token_type_ids": types.flatten().tolist(), "hidden": 64})
    with open(os.path.join(out, "cases.json"), "w") as f:
        json.dump({"models": ["bert_tiny_op14.onnx", "bert_tiny_op17.onnx"], "cases": cases}, f)


if __name__ == "__main__":
    main()

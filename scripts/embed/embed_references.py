#!/usr/bin/python3
"""torch's hidden states of the 1-layer, hidden-384 test encoder (bert_384_op17.onnx, made by
scripts/onnx/export_bert.py) for the reference tokenizer's ids of some test texts, so the
embedder's pooling is checked against them.

  embed_references.py OUT_DIR

Reads OUT_DIR/embed/{uncased,cased}.oracle.json; writes OUT_DIR/embed/hidden.json (the cases:
file, text index, ids and mask cut to 512) and hidden_<n>.bin ([L][384] little-endian float32).
Also no_token_types.onnx: the same encoder taking only input_ids and attention_mask.
"""
import json
import os
import sys

import torch

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "onnx"))
from export_bert import make  # noqa: E402

# (file, text index in texts.json): plain texts, accents, CJK, the empty text, 510 and 514
# tokens truncated by the file (the separator kept), 514 tokens and 5,000 words cut at 512
# (the separator lost), emoji.
CASES = [("uncased", 0), ("uncased", 1), ("uncased", 7), ("uncased", 20), ("uncased", 23), ("uncased", 27),
         ("cased", 13), ("cased", 27), ("cased", 28)]


def main():
    out = os.path.join(sys.argv[1], "embed")
    torch.set_num_threads(1)
    model = make(2, vocab=1000, hidden=384, heads=12, layers=1, intermediate=1536)
    encodings = {name: json.load(open(os.path.join(out, name + ".oracle.json"))) for name in ("uncased", "cased")}
    index = []
    for n, (name, text) in enumerate(CASES):
        e = encodings[name][text]
        ids, mask = e["ids"][:512], e["mask"][:512]
        with torch.no_grad():
            hidden = model(torch.tensor([ids]), torch.tensor([mask]), torch.zeros(1, len(ids), dtype=torch.int64))
        hidden[0].numpy().astype("<f4").tofile(os.path.join(out, "hidden_%d.bin" % n))
        index.append({"file": name, "text": text, "ids": ids, "mask": mask})
    with open(os.path.join(out, "hidden.json"), "w") as f:
        json.dump(index, f)

    class TwoInputs(torch.nn.Module):
        def __init__(self, encoder):
            super().__init__()
            self.encoder = encoder

        def forward(self, input_ids, attention_mask):
            return self.encoder(input_ids, attention_mask, torch.zeros_like(input_ids))

    ids = torch.tensor([[2, 5, 6, 3]])
    torch.onnx.export(TwoInputs(model), (ids, torch.ones_like(ids)), os.path.join(out, "no_token_types.onnx"),
                      opset_version=17, input_names=["input_ids", "attention_mask"], output_names=["hidden"],
                      dynamic_axes={"input_ids": {0: "b", 1: "l"}, "attention_mask": {0: "b", 1: "l"}})


if __name__ == "__main__":
    main()

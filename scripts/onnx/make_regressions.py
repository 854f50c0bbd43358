#!/usr/bin/python3
"""Writes the engine's regression files: small model files that once crashed it or made one run
take tens of seconds, with python3-onnx. Checked in under tests/onnx/regressions/ with
expected.json, which gives for each file the text its load or run error must contain. Files
found by scripts/fuzz-onnx are kept beside them as they were found (named fuzz-*.onnx, no entry
needed: they only have to fail or run without a crash).

  make_regressions.py OUT_DIR
"""
import json
import os
import sys

from onnx import TensorProto, helper


def model(nodes, inputs, inits=(), outputs=None, opset=17):
    outputs = outputs or [helper.make_tensor_value_info("y", TensorProto.FLOAT, None)]
    graph = helper.make_graph(nodes, "g", list(inputs), outputs, initializer=list(inits))
    m = helper.make_model(graph, opset_imports=[helper.make_opsetid("", opset)])
    m.ir_version = 8
    return m


def floats(name, dims, value=0.5):
    n = 1
    for d in dims:
        n *= d
    return helper.make_tensor(name, TensorProto.FLOAT, dims, [value] * n)


def ints(name, values):
    return helper.make_tensor(name, TensorProto.INT64, [len(values)], values)


def x_input(dims):
    return helper.make_tensor_value_info("x", TensorProto.FLOAT, list(dims))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    expected = {}

    def save(name, m, error):
        with open(os.path.join(out, name + ".onnx"), "wb") as f:
            f.write(m.SerializeToString())
        expected[name] = error

    # Conv with one pads value for an axis that needs two (begin and end).
    save("conv_single_pad",
         model([helper.make_node("Conv", ["x", "w"], ["y"], name="conv", pads=[1])], [x_input([1, 1, 4])],
               [floats("w", [1, 1, 3])]),
         'Conv node "conv": pads must have 2 values (begin, end), not 1')
    save("conv_two_strides",
         model([helper.make_node("Conv", ["x", "w"], ["y"], name="conv", strides=[1, 1])], [x_input([1, 1, 4])],
               [floats("w", [1, 1, 3])]),
         'Conv node "conv": strides must have 1 value, not 2')
    # Concat with its second input left out (an empty name).
    save("concat_empty_input",
         model([helper.make_node("Concat", ["x", ""], ["y"], name="cat", axis=0)], [x_input([2])]),
         'Concat node "cat" leaves out input 1, which it cannot do without')
    # Pad whose pads add up past the int64 range.
    save("pad_overflowing_pads",
         model([helper.make_node("Pad", ["x", "pads"], ["y"], name="pad")], [x_input([2])],
               [ints("pads", [(1 << 62), (1 << 62)])]),
         'node "pad" (Pad): Pad shape overflows')
    save("pad_mode_of_another_type",
         model([helper.make_node("Pad", ["x", "pads"], ["y"], name="pad", mode=3)], [x_input([2])],
               [ints("pads", [1, 1])]),
         'attribute "mode" has the wrong type (node "pad")')
    # LSTM with a batch of none: outputs of no elements.
    hidden = 2
    save("lstm_empty_batch",
         model([helper.make_node("LSTM", ["x", "w", "r"], ["y", "yh", "yc"], name="lstm", hidden_size=hidden)],
               [x_input([3, 0, 1])], [floats("w", [1, 4 * hidden, 1]), floats("r", [1, 4 * hidden, hidden])]),
         None)
    save("lstm_direction_of_another_type",
         model([helper.make_node("LSTM", ["x", "w", "r"], ["y", "yh", "yc"], name="lstm", hidden_size=hidden,
                                 direction=1)],
               [x_input([3, 1, 1])], [floats("w", [1, 4 * hidden, 1]), floats("r", [1, 4 * hidden, hidden])]),
         'attribute "direction" has the wrong type (node "lstm")')
    # A chain of nodes that each make a 256 MiB tensor out of a 2-element input: the run's work
    # is far past anything its shapes call for.
    nodes = [helper.make_node("ConstantOfShape", ["shape"], ["big0"], name="fill",
                              value=helper.make_tensor("v", TensorProto.FLOAT, [1], [1.0]))]
    for i in range(1, 40):
        nodes.append(helper.make_node("Slice", [f"big{i - 1}", "start", "end", "axis", "step"], [f"big{i}"],
                                      name=f"slice{i}"))
    nodes.append(helper.make_node("ReduceMean", [f"big{39}"], ["m"], keepdims=0))
    nodes.append(helper.make_node("Add", ["x", "m"], ["y"]))
    save("slow_chain",
         model(nodes, [x_input([2])],
               [ints("shape", [1 << 13, 1 << 13]), ints("start", [-1]), ints("end", [-(1 << 62)]), ints("axis", [1]),
                ints("step", [-1])]),
         "the run needs more work than its model and inputs call for")

    with open(os.path.join(out, "expected.json"), "w") as f:
        json.dump(expected, f, indent=1, sort_keys=True)
        f.write("\n")


if __name__ == "__main__":
    main()

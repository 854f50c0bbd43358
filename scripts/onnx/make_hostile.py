#!/usr/bin/python3
"""Writes hostile and malformed model files for the engine's tests, with python3-onnx.

  make_hostile.py OUT_DIR

Each file is OUT_DIR/<name>.onnx; OUT_DIR/hostile.json lists for each the text its error must
contain and, for those that fail only when run, the int64 input "i" to run with.
"""
import json
import os
import sys

import onnx
from onnx import TensorProto, helper


def model(nodes, inputs=(), outputs=None, inits=(), opset=17, domain=""):
    outputs = outputs or [helper.make_tensor_value_info("y", TensorProto.FLOAT, None)]
    graph = helper.make_graph(nodes, "g", list(inputs), outputs, initializer=list(inits))
    m = helper.make_model(graph, opset_imports=[helper.make_opsetid(domain, opset)])
    m.ir_version = 8
    return m


def floats(name, dims, values=None):
    n = 1
    for d in dims:
        n *= d
    return helper.make_tensor(name, TensorProto.FLOAT, dims, values if values is not None else [0.5] * n)


def int_input(name="i", dims=(1,)):
    return helper.make_tensor_value_info(name, TensorProto.INT64, list(dims))


def branch(name, out, value):
    return helper.make_graph([helper.make_node("Constant", [], [out], value=floats(out + "_v", [1], [value]))],
                             name, [], [helper.make_tensor_value_info(out, TensorProto.FLOAT, None)])


def nested_if(depth):
    """An If whose then-branch holds an If, `depth` deep."""
    inner = branch("leaf_then", f"leaf_t{depth}", 1.0)
    for level in range(depth, 0, -1):
        cond = helper.make_node("Constant", [], [f"c{level}"], value=helper.make_tensor(f"cv{level}", TensorProto.BOOL, [], [1]))
        node = helper.make_node("If", [f"c{level}"], [f"o{level}"], then_branch=inner,
                                else_branch=branch(f"else{level}", f"e{level}", 0.0), name=f"if{level}")
        inner = helper.make_graph([cond, node], f"g{level}", [], [helper.make_tensor_value_info(f"o{level}", TensorProto.FLOAT, None)])
    return model(list(inner.node), outputs=list(inner.output))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    cases = {}

    def save(name, m, error, run_input=None):
        with open(os.path.join(out, name + ".onnx"), "wb") as f:
            f.write(m if isinstance(m, bytes) else m.SerializeToString())
        cases[name] = {"error": error, "input": run_input}

    ok = model([helper.make_node("Relu", ["x"], ["y"], name="relu")],
               inputs=[helper.make_tensor_value_info("x", TensorProto.FLOAT, [2])])
    good = ok.SerializeToString()
    save("empty", b"", "empty model file")
    save("truncated", good[: len(good) // 2], "not an ONNX model")
    save("random", bytes((i * 131 + 7) % 251 for i in range(4096)), "not an ONNX model")
    save("json", b'{"graph": {"node": [{"op_type": "Relu"}]}}', "not an ONNX model")

    short = floats("w", [4, 4])
    short.ClearField("float_data")
    short.raw_data = b"\0" * 60
    save("short_initializer", model([helper.make_node("Identity", ["w"], ["y"])], inits=[short]),
         'tensor "w" holds 60 bytes, its shape [4, 4] needs 64')
    typed = floats("w", [4, 4])
    del typed.float_data[15]
    save("short_typed_initializer", model([helper.make_node("Identity", ["w"], ["y"])], inits=[typed]),
         'tensor "w" holds 15 values, its shape [4, 4] needs 16')
    negative = helper.make_tensor("w", TensorProto.FLOAT, [2], [1.0, 2.0])
    negative.dims[0] = -2
    save("negative_dimension", model([helper.make_node("Identity", ["w"], ["y"])], inits=[negative]), "negative dimension")
    overflow = helper.make_tensor("w", TensorProto.FLOAT, [1], [1.0])
    overflow.dims[:] = [1 << 62, 1 << 62]
    save("overflowing_shape", model([helper.make_node("Identity", ["w"], ["y"])], inits=[overflow]), "overflows")

    save("dangling_input", model([helper.make_node("Relu", ["nowhere"], ["y"], name="r")]),
         'node "r" reads "nowhere", which is not defined before it')
    save("cycle", model([helper.make_node("Relu", ["b"], ["a"], name="first"), helper.make_node("Relu", ["a"], ["b"], name="second"),
                         helper.make_node("Identity", ["a"], ["y"])]),
         'node "first" reads "b", which is not defined before it')
    save("duplicate_name", model([helper.make_node("Constant", [], ["y"], value=floats("c", [1]), name="one"),
                                  helper.make_node("Constant", [], ["y"], value=floats("d", [1]), name="two")]),
         'duplicate name "y" (node "two")')
    save("unknown_operator", model([helper.make_node("NonZero", ["x"], ["y"], name="/enc/NonZero_3")],
                                   inputs=[helper.make_tensor_value_info("x", TensorProto.FLOAT, [2])]),
         'unsupported operator "NonZero" (node "/enc/NonZero_3")')
    save("unknown_opset", model([helper.make_node("Relu", ["x"], ["y"])], inputs=[helper.make_tensor_value_info("x", TensorProto.FLOAT, [2])], opset=18),
         "unsupported opset 18")
    save("unknown_domain", model([helper.make_node("Relu", ["x"], ["y"])], inputs=[helper.make_tensor_value_info("x", TensorProto.FLOAT, [2])], domain="com.example"),
         'unsupported domain "com.example"')
    two = helper.make_graph([helper.make_node("Constant", [], ["t1"], value=floats("a", [1])), helper.make_node("Constant", [], ["t2"], value=floats("b", [1]))],
                            "two", [], [helper.make_tensor_value_info("t1", TensorProto.FLOAT, None), helper.make_tensor_value_info("t2", TensorProto.FLOAT, None)])
    save("mismatched_if", model([helper.make_node("Constant", [], ["c"], value=helper.make_tensor("cv", TensorProto.BOOL, [], [1])),
                                 helper.make_node("If", ["c"], ["y"], then_branch=two, else_branch=branch("one", "e", 0.0), name="if")]),
         'If node "if" has branches with 2 and 1 outputs')
    save("nesting_too_deep", nested_if(9), "If branches nest deeper than 8")

    table = floats("table", [3, 2])
    save("gather_out_of_range", model([helper.make_node("Gather", ["table", "i"], ["y"], name="gather")], inputs=[int_input()], inits=[table]),
         'node "gather" (Gather): Gather index 99 is out of range [0, 3)', [99])
    save("reshape_wrong_count", model([helper.make_node("Cast", ["i"], ["f"], to=TensorProto.FLOAT),
                                       helper.make_node("Reshape", ["f", "shape"], ["y"], name="reshape")],
                                      inputs=[int_input("i", (6,))], inits=[helper.make_tensor("shape", TensorProto.INT64, [2], [4, 2])]),
         'node "reshape" (Reshape): cannot reshape 6 elements into [4, 2]', [1, 2, 3, 4, 5, 6])
    save("expand_huge", model([helper.make_node("Expand", ["x", "i"], ["y"], name="expand")],
                              inputs=[helper.make_tensor_value_info("x", TensorProto.FLOAT, [1]), int_input()]),
         'unsupported operator "Expand" (node "expand")')
    save("huge_tensor", model([helper.make_node("ConstantOfShape", ["i"], ["y"], name="fill")], inputs=[int_input("i", (2,))]),
         'node "fill" (ConstantOfShape): tensor of shape [1048576, 1048576] is above 1 GiB', [1 << 20, 1 << 20])
    external = floats("w", [4])
    external.ClearField("float_data")
    external.data_location = TensorProto.EXTERNAL
    entry = external.external_data.add()
    entry.key, entry.value = "location", "/etc/passwd"
    save("external_data", model([helper.make_node("Identity", ["w"], ["y"])], inits=[external]),
         'external data is not supported (tensor "w")')

    # Stand-ins with the voice-activity model's inputs and faulty outputs (not hostile files).
    vad_inputs = [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 512]),
                  helper.make_tensor_value_info("state", TensorProto.FLOAT, [2, 1, 128]),
                  helper.make_tensor_value_info("sr", TensorProto.INT64, [])]
    ints = lambda name, values: helper.make_tensor(name, TensorProto.INT64, [len(values)], values)

    def vad_model(output_name, state_name, state_values):
        nodes = [helper.make_node("ReduceMean", ["input"], ["mean"], axes=[1], keepdims=0),
                 helper.make_node("Sigmoid", ["mean"], [output_name]),
                 helper.make_node("Reshape", ["state", "flat"], ["flat_state"]),
                 helper.make_node("Slice", ["flat_state", "zero", "end"], [state_name])]
        outs = [helper.make_tensor_value_info(output_name, TensorProto.FLOAT, None),
                helper.make_tensor_value_info(state_name, TensorProto.FLOAT, None)]
        return model(nodes, inputs=vad_inputs, outputs=outs,
                     inits=[ints("flat", [256]), ints("zero", [0]), ints("end", [state_values])], opset=16)

    for name, m in {"vad_state255": vad_model("output", "stateN", 255), "vad_no_output": vad_model("prob", "stateN", 256),
                    "vad_no_state": vad_model("output", "state_out", 256)}.items():
        with open(os.path.join(out, name + ".onnx"), "wb") as f:
            f.write(m.SerializeToString())

    with open(os.path.join(out, "hostile.json"), "w") as f:
        json.dump(cases, f, indent=1)


if __name__ == "__main__":
    main()

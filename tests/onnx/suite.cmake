# The engine and VAD suites read test data made once per build folder.
add_dependencies(test_onnx vantlecor_onnx_test_data)

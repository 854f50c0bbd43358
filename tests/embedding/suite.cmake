# The embedding suite reads the tokenizer files, the reference ids and the test encoder.
add_dependencies(test_embedding vantlecor_onnx_test_data)

# The search tools' tests embed with the test build's encoder and tokenizer files.
add_dependencies(test_agent vantlecor_onnx_test_data)

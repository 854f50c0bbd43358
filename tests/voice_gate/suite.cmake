# The voice gate scores with the embedder's test encoder and tokenizer file.
add_dependencies(test_voice_gate vantlecor_onnx_test_data)

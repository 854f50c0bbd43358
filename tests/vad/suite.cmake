# The VAD suite runs the Silero model and reads the reference probabilities.
add_dependencies(test_vad vantlecor_onnx_test_data)

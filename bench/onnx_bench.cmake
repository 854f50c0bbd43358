# The engine benchmark runs the export script and the reference runtime from the checkout.
target_compile_definitions(onnx_bench PRIVATE VANTLECOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

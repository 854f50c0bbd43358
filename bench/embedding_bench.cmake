# The embedding benchmark runs the export script, the tokenizer generator and the reference
# tokenizer from the checkout.
target_compile_definitions(embedding_bench PRIVATE VANTLECOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

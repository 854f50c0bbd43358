# The embedding worker benchmark makes its encoder with the checkout's export script, and runs
# the built program as the worker.
target_compile_definitions(embed_worker_bench PRIVATE VANTLECOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(embed_worker_bench vantlecor_desktop)
target_compile_definitions(embed_worker_bench PRIVATE VANTLECOR_DESKTOP_EXE="$<TARGET_FILE:vantlecor_desktop>")

# The bridge benchmark runs the real program against a loopback endpoint from the test fixtures.
target_sources(bridge_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/loopback_server.cpp
                                    ${CMAKE_SOURCE_DIR}/tests/support/subprocess.cpp)
target_include_directories(bridge_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
add_dependencies(bridge_bench vantlecor_mcp)
target_compile_definitions(bridge_bench PRIVATE VANTLECOR_MCP_EXE="$<TARGET_FILE:vantlecor_mcp>")

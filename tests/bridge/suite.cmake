# The bridge's code lives beside its program; the end-to-end tests run the program itself.
target_link_libraries(test_bridge PRIVATE vantlecor_mcp_lib)
add_dependencies(test_bridge vantlecor_mcp)
target_compile_definitions(test_bridge PRIVATE VANTLECOR_MCP_EXE="$<TARGET_FILE:vantlecor_mcp>")

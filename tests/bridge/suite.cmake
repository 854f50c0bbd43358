# The bridge's code lives beside its program; the end-to-end tests run the program itself.
target_link_libraries(test_bridge PRIVATE vantlecor_mcp_lib)
add_dependencies(test_bridge vantlecor_mcp)

# A real MCP client (from npm, installed by scripts/setup) drives the bridge over stdio.
find_program(NODE_PROGRAM node REQUIRED)
add_test(NAME bridge_with_real_mcp_client
  COMMAND ${NODE_PROGRAM} ${CMAKE_SOURCE_DIR}/scripts/npm/mcp-client-test/drive-bridge.mjs $<TARGET_FILE:vantlecor_mcp>)
set_tests_properties(bridge_with_real_mcp_client PROPERTIES TIMEOUT 120)

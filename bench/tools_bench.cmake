# The tools' benchmark seeds its vault with the tests' shared seeding code.
target_sources(tools_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/tool_vault.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/concept_embedder.cpp)
target_include_directories(tools_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)

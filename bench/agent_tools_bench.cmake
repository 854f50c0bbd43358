# The agent tools' benchmark seeds its vault with the tests' shared seeding code and searches
# it with the tests' concept embedder.
target_sources(agent_tools_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/tool_vault.cpp
                                         ${CMAKE_SOURCE_DIR}/tests/support/concept_embedder.cpp)
target_include_directories(agent_tools_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)

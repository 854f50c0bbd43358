# The loop's cloud is served by the scripted socket server of the tests.
target_sources(agent_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/scripted_http_server.cpp)
target_include_directories(agent_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)

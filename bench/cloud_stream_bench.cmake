# The cloud stream is served by the scripted socket server of the tests.
target_sources(cloud_stream_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/scripted_http_server.cpp)
target_include_directories(cloud_stream_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)

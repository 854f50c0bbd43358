# The streaming benchmark serves its streams from the scripted socket server of the tests.
target_sources(inference_stream_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/scripted_http_server.cpp)
target_include_directories(inference_stream_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)

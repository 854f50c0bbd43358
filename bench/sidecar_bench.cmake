# The model-server benchmark starts the stand-in server of the tests.
include(${CMAKE_SOURCE_DIR}/tests/support/fake_model_server/programs.cmake)
add_dependencies(sidecar_bench fake_model_server)

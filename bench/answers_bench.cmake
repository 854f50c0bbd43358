# The answers benchmark's cancel figure runs the stand-in model server of the tests.
include(${CMAKE_SOURCE_DIR}/tests/support/fake_model_server/programs.cmake)
add_dependencies(answers_bench fake_model_server)

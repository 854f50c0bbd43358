# The backend slot's benchmark runs the stand-in model server of the tests.
include(${CMAKE_SOURCE_DIR}/tests/support/fake_model_server/programs.cmake)
add_dependencies(backend_slot_bench fake_model_server)

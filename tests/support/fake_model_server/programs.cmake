# The stand-in model server and the driver that starts it through the program's code, and the
# stand-in embedding worker; built for the tests and the benchmarks.
if(NOT TARGET fake_model_server)
  add_executable(fake_model_server ${CMAKE_SOURCE_DIR}/tests/support/fake_model_server/main.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/scripted_http_server.cpp)
  target_include_directories(fake_model_server PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  # Only what it uses (the JSON library is headers alone): a server that loads few libraries
  # starts listening soon, also under the sanitizers.
  find_package(Threads REQUIRED)
  target_link_libraries(fake_model_server PRIVATE Threads::Threads)
  vantlecor_warnings(fake_model_server)
  set_target_properties(fake_model_server PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  add_executable(sidecar_driver ${CMAKE_SOURCE_DIR}/tests/support/sidecar_driver/main.cpp)
  target_link_libraries(sidecar_driver PRIVATE vantlecor_desktop_lib)
  vantlecor_warnings(sidecar_driver)
  set_target_properties(sidecar_driver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  add_executable(fake_embed_worker ${CMAKE_SOURCE_DIR}/tests/support/fake_embed_worker/main.cpp)
  target_link_libraries(fake_embed_worker PRIVATE vantlecor_deps)
  vantlecor_warnings(fake_embed_worker)
  set_target_properties(fake_embed_worker PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endif()

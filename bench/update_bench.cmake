# The update benchmark serves its artefact from the loopback fixture and signs it with minisign.
target_sources(update_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/loopback_server.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/subprocess.cpp ${CMAKE_SOURCE_DIR}/tests/support/minisign_signer.cpp)
target_include_directories(update_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)

# The reader benchmark reads the scripted accessibility fakes of the test fixtures.
target_sources(reader_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/fake_accessibility.cpp)
target_include_directories(reader_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)

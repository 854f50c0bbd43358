# The document reading benchmark writes its packages with the tests' ZIP helper, and measures
# the MIME parser's bare parse beside the e-mail reader.
target_sources(document_read_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/zip_fixture.cpp)
target_include_directories(document_read_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)

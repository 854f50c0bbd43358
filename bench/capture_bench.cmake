# The capture benchmark starts its own X server and GTK window with the test fixtures.
target_sources(capture_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/xvfb.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/subprocess.cpp ${CMAKE_SOURCE_DIR}/tests/support/text_page.cpp)
target_include_directories(capture_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
pkg_check_modules(CAPTURE_BENCH_CAIRO REQUIRED IMPORTED_TARGET cairo)
target_link_libraries(capture_bench PRIVATE PkgConfig::CAPTURE_BENCH_CAIRO)

# The end-to-end sign-in starts the program's browser sign-in listener on its fixed port.
set(SUITE_TEST_PROPERTIES RESOURCE_LOCK sign_in_callback_port)
# The asset answers are checked by decoding their gzip form.
target_link_libraries(test_shell PRIVATE PkgConfig::ZLIB)

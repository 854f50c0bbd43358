# The end-to-end sign-in starts the program's browser sign-in listener on its fixed port.
set(SUITE_TEST_PROPERTIES RESOURCE_LOCK sign_in_callback_port)

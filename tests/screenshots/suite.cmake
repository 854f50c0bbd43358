# The real-desktop captures start and stop accessibility buses of their own: one at a time.
set(SUITE_TEST_PROPERTIES RESOURCE_LOCK accessibility_bus)

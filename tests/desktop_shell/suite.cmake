# The web view test signs in against the fake cloud on port 5000: one run at a time.
set(SUITE_TEST_PROPERTIES RESOURCE_LOCK cloud_port_5000)

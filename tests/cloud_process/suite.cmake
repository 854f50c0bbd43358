# The fake cloud runs on port 5000, the loopback port the cloud allowlist admits: one run at a time.
set(SUITE_TEST_PROPERTIES RESOURCE_LOCK cloud_port_5000)

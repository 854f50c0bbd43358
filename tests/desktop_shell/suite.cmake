# The web view test signs in against the fake cloud on port 5000: one run at a time.
set(SUITE_TEST_PROPERTIES RESOURCE_LOCK cloud_port_5000)
# The X error test reaches GDK's own connection to the display.
target_link_libraries(test_desktop_shell PRIVATE PkgConfig::DESKTOP_SHELL)

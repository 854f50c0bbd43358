# System libraries from Debian packages (installed by scripts/setup), gathered in one
# interface target that the library and every program link.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(fmt REQUIRED)
find_package(date REQUIRED)  # date::date-tz: local time through the system's time-zone database

pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET libcrypto)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(POPPLER REQUIRED IMPORTED_TARGET poppler-cpp)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
pkg_check_modules(SECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)  # desktop notifications over the session bus
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)

add_library(vantlecor_deps INTERFACE)
target_link_libraries(vantlecor_deps INTERFACE
  nlohmann_json::nlohmann_json fmt::fmt date::date-tz Threads::Threads ${CMAKE_DL_LIBS}
  PkgConfig::SQLITE3 PkgConfig::OPENSSL PkgConfig::SODIUM PkgConfig::CURL PkgConfig::ICU
  PkgConfig::POPPLER PkgConfig::BROTLI PkgConfig::SECRET PkgConfig::HTTPLIB
  PkgConfig::PCRE2 PkgConfig::X11 PkgConfig::GIO PkgConfig::PNG)

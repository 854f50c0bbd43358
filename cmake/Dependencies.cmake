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
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)  # the gzip copies of the embedded UI files
pkg_check_modules(SECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11 xext xrandr xscrnsaver)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)  # desktop notifications over the session bus
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract lept)
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
pkg_check_modules(ATSPI REQUIRED IMPORTED_TARGET atspi-2)
pkg_check_modules(PCI REQUIRED IMPORTED_TARGET libpci)  # graphics adapter names from pci.ids
# The user's documents: ZIP packages, their XML parts, saved messages, legacy workbooks.
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
pkg_check_modules(GMIME REQUIRED IMPORTED_TARGET gmime-3.0)
pkg_check_modules(FREEXL REQUIRED IMPORTED_TARGET freexl)
# The desktop shell's windows, web views and tray item (src/shell/gtk_*.cpp only).
pkg_check_modules(DESKTOP_SHELL REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 ayatana-appindicator3-0.1)
# The language detector ships no pkg-config file.
find_path(CLD2_INCLUDE_DIR cld2/public/compact_lang_det.h REQUIRED)
find_library(CLD2_LIBRARY cld2 REQUIRED)

add_library(vantlecor_deps INTERFACE)
target_link_libraries(vantlecor_deps INTERFACE
  nlohmann_json::nlohmann_json fmt::fmt date::date-tz Threads::Threads ${CMAKE_DL_LIBS}
  PkgConfig::SQLITE3 PkgConfig::OPENSSL PkgConfig::SODIUM PkgConfig::CURL PkgConfig::ICU
  PkgConfig::POPPLER PkgConfig::BROTLI PkgConfig::SECRET PkgConfig::HTTPLIB
  PkgConfig::PCRE2 PkgConfig::X11 PkgConfig::GIO PkgConfig::PNG PkgConfig::TURBOJPEG PkgConfig::TESSERACT
  PkgConfig::XXHASH PkgConfig::ATSPI PkgConfig::PCI PkgConfig::LIBZIP PkgConfig::LIBXML2 PkgConfig::GMIME
  PkgConfig::FREEXL ${CLD2_LIBRARY})
target_include_directories(vantlecor_deps INTERFACE ${CLD2_INCLUDE_DIR})

# The inference engine's own libraries (src/onnx only): the model file's protobuf classes and
# OpenBLAS for the products. OpenBLAS is its serial build, found by its own folder and kept
# there by the programs' run path: the threaded build starts its threads when the library is
# loaded, before the program blocks its stop signals, so a SIGTERM could land on one of them and
# kill the process; the engine runs its own threads anyway.
find_package(Protobuf REQUIRED)
find_package(ONNX REQUIRED CONFIG)
set(VANTLECOR_OPENBLAS_DIR /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/openblas-serial)
find_library(VANTLECOR_OPENBLAS openblas PATHS ${VANTLECOR_OPENBLAS_DIR} NO_DEFAULT_PATH REQUIRED)
add_library(vantlecor_onnx_deps INTERFACE)
target_link_libraries(vantlecor_onnx_deps INTERFACE onnx_proto protobuf::libprotobuf ${VANTLECOR_OPENBLAS})
target_include_directories(vantlecor_onnx_deps SYSTEM INTERFACE /usr/include/${CMAKE_LIBRARY_ARCHITECTURE}/openblas-serial)

# Builds the web UI (ui/, with npm) into the build folder and embeds its output into the
# desktop library, brotli-compressed, with the script hashes its pages' security policy needs.
# With VANTLECOR_UI_BUILD off, or without npm and the UI's installed packages, a small stand-in
# asset set from ui/standin is embedded instead.
option(VANTLECOR_UI_BUILD "Build the web UI and embed it (off: embed the stand-in assets)" ON)
find_program(VANTLECOR_NPM npm)
set(VANTLECOR_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(VANTLECOR_UI_BUILT OFF)
if(VANTLECOR_UI_BUILD AND VANTLECOR_NPM AND EXISTS ${VANTLECOR_UI_DIR}/node_modules/.bin/vite)
  set(VANTLECOR_UI_BUILT ON)
  set(VANTLECOR_UI_ASSETS ${CMAKE_BINARY_DIR}/ui-dist)
  file(GLOB_RECURSE VANTLECOR_UI_SOURCES CONFIGURE_DEPENDS
    ${VANTLECOR_UI_DIR}/src/* ${VANTLECOR_UI_DIR}/public/*)
  list(APPEND VANTLECOR_UI_SOURCES
    ${VANTLECOR_UI_DIR}/index.html ${VANTLECOR_UI_DIR}/package.json ${VANTLECOR_UI_DIR}/package-lock.json
    ${VANTLECOR_UI_DIR}/vite.config.ts ${VANTLECOR_UI_DIR}/tsconfig.json
    ${VANTLECOR_UI_DIR}/tsconfig.app.json ${VANTLECOR_UI_DIR}/tsconfig.node.json
    ${VANTLECOR_UI_DIR}/eslint.config.js ${VANTLECOR_UI_DIR}/e2e/windows.mjs)
  set(VANTLECOR_UI_STAMP ${CMAKE_BINARY_DIR}/ui-dist.stamp)
  add_custom_command(
    OUTPUT ${VANTLECOR_UI_STAMP}
    COMMAND ${VANTLECOR_NPM} run --silent build -- --logLevel warn --outDir ${VANTLECOR_UI_ASSETS} --emptyOutDir
    COMMAND ${CMAKE_COMMAND} -E touch ${VANTLECOR_UI_STAMP}
    WORKING_DIRECTORY ${VANTLECOR_UI_DIR}
    DEPENDS ${VANTLECOR_UI_SOURCES}
    COMMENT "Building the web UI"
    VERBATIM)
  set(VANTLECOR_UI_ASSET_DEPENDS ${VANTLECOR_UI_STAMP})
else()
  if(VANTLECOR_UI_BUILD)
    message(WARNING "npm or ui/node_modules missing (run scripts/setup): embedding the stand-in UI assets")
  endif()
  set(VANTLECOR_UI_ASSETS ${CMAKE_SOURCE_DIR}/ui/standin)
  file(GLOB_RECURSE VANTLECOR_UI_ASSET_DEPENDS CONFIGURE_DEPENDS ${VANTLECOR_UI_ASSETS}/*)
endif()
message(STATUS "Embedded UI assets: ${VANTLECOR_UI_ASSETS}")

add_executable(vantlecor_embed_assets ${CMAKE_SOURCE_DIR}/cmake/embed_assets.cpp)
target_link_libraries(vantlecor_embed_assets PRIVATE PkgConfig::BROTLI PkgConfig::OPENSSL)

set(VANTLECOR_EMBEDDED_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)
add_custom_command(
  OUTPUT ${VANTLECOR_EMBEDDED_ASSETS_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND vantlecor_embed_assets ${VANTLECOR_UI_ASSETS} ${VANTLECOR_EMBEDDED_ASSETS_CPP}
  DEPENDS vantlecor_embed_assets ${VANTLECOR_UI_ASSET_DEPENDS}
  COMMENT "Embedding web UI assets"
  VERBATIM)
target_sources(vantlecor_shell PRIVATE ${VANTLECOR_EMBEDDED_ASSETS_CPP})
set_source_files_properties(${VANTLECOR_EMBEDDED_ASSETS_CPP} PROPERTIES SKIP_PRECOMPILE_HEADERS ON SKIP_UNITY_BUILD_INCLUSION ON)

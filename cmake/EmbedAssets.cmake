# Embeds the web UI build folder (ui/dist) into the desktop library, brotli-compressed, with
# the script hashes its pages' security policy needs. Until a UI build exists, a small stand-in
# asset set from tests/fixtures/ui_assets is embedded instead.
if(EXISTS ${CMAKE_SOURCE_DIR}/ui/dist/index.html)
  set(VANTLECOR_UI_ASSETS ${CMAKE_SOURCE_DIR}/ui/dist)
else()
  set(VANTLECOR_UI_ASSETS ${CMAKE_SOURCE_DIR}/tests/fixtures/ui_assets)
endif()
message(STATUS "Embedded UI assets: ${VANTLECOR_UI_ASSETS}")

add_executable(vantlecor_embed_assets ${CMAKE_SOURCE_DIR}/cmake/embed_assets.cpp)
target_link_libraries(vantlecor_embed_assets PRIVATE PkgConfig::BROTLI PkgConfig::OPENSSL)

file(GLOB_RECURSE VANTLECOR_UI_ASSET_FILES CONFIGURE_DEPENDS ${VANTLECOR_UI_ASSETS}/*)
set(VANTLECOR_EMBEDDED_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)
add_custom_command(
  OUTPUT ${VANTLECOR_EMBEDDED_ASSETS_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND vantlecor_embed_assets ${VANTLECOR_UI_ASSETS} ${VANTLECOR_EMBEDDED_ASSETS_CPP}
  DEPENDS vantlecor_embed_assets ${VANTLECOR_UI_ASSET_FILES}
  COMMENT "Embedding web UI assets"
  VERBATIM)
target_sources(vantlecor_desktop_lib PRIVATE ${VANTLECOR_EMBEDDED_ASSETS_CPP})
set_source_files_properties(${VANTLECOR_EMBEDDED_ASSETS_CPP} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)

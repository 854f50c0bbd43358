# The vector-search extension (vec0.so, from the npm package that scripts/setup installs) is
# copied to lib/vantlecor/ in the build folder and installed to the same place under the
# prefix: the program looks for it there, relative to its own folder (bin/).
set(VANTLECOR_VEC0_SOURCE ${CMAKE_SOURCE_DIR}/scripts/npm/sqlite-vec/node_modules/sqlite-vec-linux-x64/vec0.so)
if(NOT EXISTS ${VANTLECOR_VEC0_SOURCE})
  message(FATAL_ERROR "vec0.so missing at ${VANTLECOR_VEC0_SOURCE}: run scripts/setup")
endif()
set(VANTLECOR_VEC0_BUILT ${CMAKE_BINARY_DIR}/lib/vantlecor/vec0.so)
add_custom_command(
  OUTPUT ${VANTLECOR_VEC0_BUILT}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VANTLECOR_VEC0_SOURCE} ${VANTLECOR_VEC0_BUILT}
  DEPENDS ${VANTLECOR_VEC0_SOURCE}
  COMMENT "Copying the vector extension beside the programs"
  VERBATIM)
add_custom_target(vantlecor_vec0 ALL DEPENDS ${VANTLECOR_VEC0_BUILT})
add_dependencies(vantlecor_desktop vantlecor_vec0)
install(FILES ${VANTLECOR_VEC0_SOURCE} DESTINATION lib/vantlecor)

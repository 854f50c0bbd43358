# Every header under src/ includes what it uses: each is compiled alone, in a translation unit
# of its own that includes nothing else, without the precompiled header and outside unity
# batches. One object library of the normal build; a header that leans on another's includes
# breaks the build here.
file(GLOB_RECURSE VANTLECOR_CHECKED_HEADERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.h)
list(REMOVE_ITEM VANTLECOR_CHECKED_HEADERS ${CMAKE_SOURCE_DIR}/src/pch.h)
set(VANTLECOR_HEADER_UNITS)
foreach(header ${VANTLECOR_CHECKED_HEADERS})
  file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR}/src ${header})
  set(unit ${CMAKE_BINARY_DIR}/header_check/${relative}.cpp)
  file(CONFIGURE OUTPUT ${unit} CONTENT "#include \"${relative}\"\n" @ONLY)
  list(APPEND VANTLECOR_HEADER_UNITS ${unit})
endforeach()
add_library(vantlecor_header_check OBJECT ${VANTLECOR_HEADER_UNITS})
set_target_properties(vantlecor_header_check PROPERTIES UNITY_BUILD OFF)
target_link_libraries(vantlecor_header_check PRIVATE ${VANTLECOR_MODULE_TARGETS})

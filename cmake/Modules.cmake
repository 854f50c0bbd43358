# The program's modules, ground first: each is a static library built from src/<module>/, and a
# module may include and link only the modules named after USES (and, through them, what
# those use). Each module's headers are reachable only through its own include folder, so an
# include that points up the layers does not compile. A new module adds one line here.
set(VANTLECOR_MODULE_TABLE
  "base"
  "onnx             USES base"
  "vad              USES onnx"
  "net              USES base"
  "platform         USES base net"
  "contacts         USES base platform"
  "relay            USES base platform contacts"
  "intelligence     USES base"
  "time_resolution  USES base"
  "note_extractor   USES base"
  "install_briefing USES base"
  "mime             USES base"
  "hardware         USES base platform"
  "voice_fingerprint USES base"
  "storage          USES base platform contacts intelligence install_briefing time_resolution"
  "embedding        USES onnx platform storage"
  "voice_gate       USES embedding"
  "config           USES base platform"
  "crypto           USES base"
  "ipc_rate_limiter USES base"
  "tier_limit       USES base"
  "capture          USES base platform config"
  "inference        USES base net platform config capture tier_limit hardware intelligence time_resolution"
  "answers          USES inference"
  "retrieval        USES storage embedding inference"
  "watch            USES retrieval"
  "screenshots      USES storage crypto capture"
  "documents        USES base platform mime"
  "vault            USES storage config crypto screenshots note_extractor"
  "inbound          USES storage inference note_extractor embedding watch"
  "storage_sink     USES vault embedding"
  "capture_loop     USES storage_sink inbound hardware"
  "auth             USES net vault ipc_rate_limiter"
  "shell            USES net platform config"
  "detector         USES capture_loop auth shell"
  "escalation       USES base platform"
  "classify         USES auth inference escalation time_resolution"
  "agent            USES storage embedding inference answers retrieval"
  "scheduler        USES storage net config platform inbound time_resolution"
  "commands         USES auth shell documents relay inbound inference scheduler answers detector"
  "lib              USES commands agent inbound vad voice_gate tier_limit classify capture_loop detector"
)

# Sources that include Xlib (named x11_*.cpp), GLib (gdbus_*.cpp), GTK (gtk_*.cpp) or AT-SPI
# (atspi_*.cpp) compile on their own: their macros (Status, Bool, None, TRUE, ...) would break the other sources of a
# unity batch. So do those that include the model file's protobuf classes (proto_*.cpp), whose
# global `onnx` namespace and heavy headers stay in their own file, and those that include
# libpci (pci_*.cpp), whose headers declare short global type names (u8, u16, ...).
function(vantlecor_x11_sources_apart)
  foreach(src ${ARGN})
    if(src MATCHES "/(x11|gdbus|gtk|atspi|proto|pci)_[^/]*\\.cpp$")
      set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# vantlecor_module(<name> [USES <module>...]): the static library vantlecor_<name>.
function(vantlecor_module name)
  cmake_parse_arguments(M "" "" "USES" ${ARGN})
  set(include_root ${CMAKE_BINARY_DIR}/modules/${name})
  file(MAKE_DIRECTORY ${include_root})
  if(NOT EXISTS ${include_root}/${name})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${name} ${include_root}/${name} SYMBOLIC)
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp ${CMAKE_SOURCE_DIR}/src/${name}/*.c)
  vantlecor_x11_sources_apart(${sources})
  add_library(vantlecor_${name} STATIC ${sources})
  target_include_directories(vantlecor_${name} PUBLIC ${include_root})
  target_link_libraries(vantlecor_${name} PUBLIC vantlecor_deps)
  foreach(used ${M_USES})
    if(NOT TARGET vantlecor_${used})
      message(FATAL_ERROR "module ${name} uses ${used}, which is not below it in the module table")
    endif()
    target_link_libraries(vantlecor_${name} PUBLIC vantlecor_${used})
  endforeach()
  vantlecor_warnings(vantlecor_${name})
  set_property(GLOBAL APPEND PROPERTY VANTLECOR_MODULES vantlecor_${name})
endfunction()

foreach(row ${VANTLECOR_MODULE_TABLE})
  string(REGEX REPLACE " +" ";" row "${row}")
  vantlecor_module(${row})
endforeach()
target_link_libraries(vantlecor_onnx PRIVATE vantlecor_onnx_deps)
# GTK, WebKit and the tray library reach only the desktop shell's own sources.
target_link_libraries(vantlecor_shell PRIVATE PkgConfig::DESKTOP_SHELL)
# The engine's element-wise and row kernels are plain loops over floats. The compiler
# vectorises them (GELU, exp, softmax, layer norm, bias adds) only at -O3 and when it may
# evaluate both sides of a float comparison: the engine never reads floating-point exception
# flags, so no trapping is assumed. Values are unchanged (no reassociation). g++ 12 at -O3
# gives a false -Wstringop-overflow inside fmt's format-spec parser, which is silenced here.
target_compile_options(vantlecor_onnx PRIVATE -O3 -fno-trapping-math -Wno-stringop-overflow)

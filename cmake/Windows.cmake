# SPDX-License-Identifier: MIT
# The Windows module: "Tarnwick.DLL", WriteMIDIInstruments exported by name as
# ordinal 1, and the version resource that gives its identity. The C and C++
# runtimes are linked in, so the DLL needs nothing but the system's own.
enable_language(RC)
target_sources(tarnwick PRIVATE export/Tarnwick.def export/Tarnwick.rc)
target_include_directories(tarnwick PRIVATE ${TARNWICK_GENERATED})
set_target_properties(tarnwick PROPERTIES
  OUTPUT_NAME Tarnwick
  PREFIX ""
  SUFFIX ".DLL"
  IMPORT_PREFIX ""
  IMPORT_SUFFIX ".lib")
if(MINGW)
  target_link_options(tarnwick PRIVATE -static-libgcc -static-libstdc++ -static
                      -Wl,--no-undefined)
endif()

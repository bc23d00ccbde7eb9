# SPDX-License-Identifier: MIT
# A Debian package of everything that is installed: `cpack -G DEB` in a build
# configured with -DCMAKE_INSTALL_PREFIX=/usr (scripts/package does both).
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Tarnwick)
set(CPACK_PACKAGE_CONTACT "Tarnwick developers <tarnwick@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turns a line of text into a Standard MIDI File")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Every byte of the text, once converted to the code page Windows-1252,\n\
becomes a note of one fixed length on one General MIDI instrument, every\n\
space a rest. The package holds the tool tarnwick with its manual page, the\n\
shared library libtarnwick.so.1 with its one C function WriteMIDIInstruments,\n\
the static library with the C++ entry, the headers, a pkg-config file and a\n\
CMake package.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies from what the binaries link (dpkg-shlibdeps); a shlibs file
# and the ldconfig trigger for the shared library.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

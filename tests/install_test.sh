#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# An installation as its users meet it: the files where they are expected,
# the manual page, and the three examples built against the installation
# (not the build tree), run, and their files compared with the tool's.
#   install_test.sh PREFIX     (e.g. a scratch prefix, or /usr for the package)
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/preamble.sh"
examples=$here/../examples
prefix=$(readlink -f "$1")

# The installed tool says the version, as the project declares it.
version=$("$prefix/bin/tarnwick" --version | sed -n '1s/^tarnwick //p')
check "tool says its version" [ -n "$version" ]
library=$(find "$prefix/lib" "$prefix/lib64" -name "libtarnwick.so.$version" 2>/dev/null | head -n 1)
check "shared library installed" [ -n "$library" ]
libdir=$(dirname "${library:-$prefix/lib/none}")
check "SONAME libtarnwick.so.1" \
  bash -c "readelf -d '$library' | grep -q 'SONAME.*\[libtarnwick.so.1\]'"
check "libtarnwick.so.1 links to the library" [ "$(readlink -f "$libdir/libtarnwick.so.1")" = "$library" ]
check "libtarnwick.so links to the library" [ "$(readlink -f "$libdir/libtarnwick.so")" = "$library" ]
for file in "$libdir/libtarnwick_core.a" "$libdir/pkgconfig/tarnwick.pc" \
            "$libdir/cmake/Tarnwick/TarnwickConfig.cmake" "$prefix/include/tarnwick/tarnwick.h" \
            "$prefix/include/tarnwick/tarnwick.hpp" "$prefix/include/tarnwick/StreamStatus.hpp" \
            "$prefix/include/tarnwick/NativeFile.hpp" "$prefix/include/tarnwick/Version.h" \
            "$libdir/pkgconfig/tarnwick-core.pc" "$prefix/include/tarnwick/NoteFile.h" \
            "$prefix/bin/tarnwick"; do
  check "installed: ${file#"$prefix"/}" [ -f "$file" ]
done
# Slim Debian images tell dpkg to leave manual pages out of every package.
if [ "$prefix" = /usr ] && grep -qs '^path-exclude.*/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
  skip "manual page: dpkg is set to leave manual pages out"
else
  # A package holds them compressed.
  for page in man1/tarnwick.1 man3/WriteMIDIInstruments.3 man3/tarnwick::WriteNoteFile.3 \
              man3/TarnwickEncode.3 man3/TarnwickSetOption.3; do
    check "installed: share/man/$page" bash -c "[ -f '$prefix/share/man/$page' ] || [ -f '$prefix/share/man/$page.gz' ]"
  done
  for page in "1 tarnwick" "3 WriteMIDIInstruments" "3 tarnwick::WriteNoteFile" "3 TarnwickEncode"; do
    check "man $page" bash -c \
      "MANPATH='$prefix/share/man' man -P cat $page 2>/dev/null | grep -qE '^ *${page#* }( -|,)'"
  done
  # Every other call of the C interface finds its page.
  check "man 3 TarnwickSetOption" bash -c \
    "MANPATH='$prefix/share/man' man -P cat 3 TarnwickSetOption 2>/dev/null | grep -qE '^ *TarnwickEncode,'"
  # So do the calls of the C++ page, by the qualified name and the bare one.
  for name in tarnwick::EncodeNoteFile EncodeNoteFile NoteFileSize tarnwick::MelodyNotes NoteFor \
              WriteNoteFile tarnwick::Describe; do
    check "man -w 3 $name: tarnwick::WriteNoteFile(3)" bash -c \
      "MANPATH='$prefix/share/man' man -w 3 '$name' | grep -qE '/man3/tarnwick::WriteNoteFile\.3(\.gz)?\$'"
  done
fi

export PKG_CONFIG_PATH=$libdir/pkgconfig
export LD_LIBRARY_PATH=$libdir
export LC_ALL=C.UTF-8
cp -r "$examples" "$work/examples"
make -s -C "$work/examples/c-pkgconfig" >"$work/build.log" 2>&1
check "C example builds through pkg-config without warnings" \
  bash -c "[ -x '$work/examples/c-pkgconfig/melody' ] && [ ! -s '$work/build.log' ]"
cmake -S "$work/examples/cpp-cmake" -B "$work/cpp-build" -DCMAKE_PREFIX_PATH="$prefix" \
  >"$work/cpp.log" 2>&1 && cmake --build "$work/cpp-build" >>"$work/cpp.log" 2>&1
check "C++ example builds through find_package" [ -x "$work/cpp-build/melody" ]
# The static core through pkg-config, as a C++ program without CMake links it.
c++ -std=c++17 -o "$work/cpp-pkgconfig" "$work/examples/cpp-cmake/melody.cpp" \
  $(pkg-config --cflags --libs tarnwick-core) >"$work/cpp-pc.log" 2>&1
check "C++ example builds through pkg-config tarnwick-core" \
  bash -c "[ -x '$work/cpp-pkgconfig' ] && [ ! -s '$work/cpp-pc.log' ]"
cat "$work/cpp-pc.log" >&2
grep -E 'warning|error' "$work/cpp.log" >&2
# The shared library's imported target serves a C program as well.
mkdir -p "$work/c-cmake"
cat >"$work/c-cmake/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.16)
project(TarnwickMelodyC LANGUAGES C)
find_package(Tarnwick 1 CONFIG REQUIRED)
add_executable(melody "$work/examples/c-pkgconfig/melody.c")
set_target_properties(melody PROPERTIES C_STANDARD 11)
target_link_libraries(melody PRIVATE Tarnwick::tarnwick)
CMAKE
cmake -S "$work/c-cmake" -B "$work/c-cmake/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null 2>&1 &&
  cmake --build "$work/c-cmake/build" >/dev/null 2>&1
check "C example builds through Tarnwick::tarnwick" [ -x "$work/c-cmake/build/melody" ]
make -s -C "$work/examples/c-interface" >"$work/build.log" 2>&1
check "C interface example builds through pkg-config tarnwick-core without warnings" \
  bash -c "[ -x '$work/examples/c-interface/encode' ] && [ ! -s '$work/build.log' ]"
cat "$work/build.log" >&2
make -s -C "$work/examples/load-at-run-time" >"$work/build.log" 2>&1
check "run-time loading example builds" [ -x "$work/examples/load-at-run-time/load" ]
cat "$work/build.log" >&2

c_example=$work/examples/c-pkgconfig/melody
cpp_example=$work/cpp-build/melody
load_example=$work/examples/load-at-run-time/load
needed() { readelf -d "$1" | grep -c 'NEEDED.*\[libtarnwick\.so\.1\]'; }
check "C example links the shared library" [ "$(needed "$c_example")" -eq 1 ]
check "Tarnwick::tarnwick links the shared library" [ "$(needed "$work/c-cmake/build/melody")" -eq 1 ]
check "C++ example carries the static core" [ "$(needed "$cpp_example")" -eq 0 ]
check "run-time loading example links nothing of it" [ "$(needed "$load_example")" -eq 0 ]

cd "$work" || exit 1
# All three play the same text on the same instrument as the tool's exact file.
for text in "Hello, world" "Grüße  à €uro"; do
  "$prefix/bin/tarnwick" --exact -d 12 -i "Orchestral Harp" -o tool.mid "$text"
  check "C example: '$text'" bash -c "'$c_example' c.mid '$text' >out.txt && cmp -s c.mid tool.mid"
  check "C example: result 999" grep -qx 'WriteMIDIInstruments returned 999' out.txt
  check "C example through CMake: '$text'" \
    bash -c "'$work/c-cmake/build/melody' cmake.mid '$text' >/dev/null && cmp -s cmake.mid tool.mid"
  # The C++ example plays the tool's melody, and can encode in memory.
  "$prefix/bin/tarnwick" -i "Orchestral Harp" -o scale.mid "$text"
  check "C++ example: '$text'" bash -c "'$cpp_example' cpp.mid '$text' >/dev/null && cmp -s cpp.mid scale.mid"
  check "C++ example in memory: '$text'" bash -c "'$cpp_example' - '$text' >memory.mid && cmp -s memory.mid scale.mid"
  check "C++ example through pkg-config: '$text'" \
    bash -c "'$work/cpp-pkgconfig' pc.mid '$text' >/dev/null && cmp -s pc.mid scale.mid"
  # The C interface takes the tool's options by name.
  "$prefix/bin/tarnwick" --scale blues --key Eb --lyrics -i Vibraphone -o blues.mid "$text"
  check "C interface example: '$text'" bash -c "'$work/examples/c-interface/encode' ci.mid '$text' \
    melody=true scale=blues key=Eb lyrics=true program=Vibraphone >/dev/null && cmp -s ci.mid blues.mid"
done
check "C interface example refuses with the library's words" bash -c \
  "! '$work/examples/c-interface/encode' no.mid hi key=H 2>err.txt && grep -qF 'key=H: the key is not a note' err.txt && [ ! -e no.mid ]"
check "C++ example refuses invalid text" bash -c \
  "! '$cpp_example' bad.mid $'A\\xff' 2>err.txt && grep -q 'not valid UTF-8 (at byte 1)' err.txt && [ ! -e bad.mid ]"
"$prefix/bin/tarnwick" --exact -d 12 -i 46 -o tool.mid "Hello, world"
check "run-time loading example" bash -c "'$load_example' load.mid >out.txt && cmp -s load.mid tool.mid"
check "run-time loading example: result 999" grep -qx 'WriteMIDIInstruments returned 999' out.txt
check "C++ example reports a failure" bash -c \
  "! '$cpp_example' missing/x.mid Hi 2>err.txt && grep -qx '.*: missing/x.mid: the file could not be created: No such file or directory' err.txt"
# A non-UTF-8 argument is refused, not played.
check "C example refuses invalid text" bash -c "! '$c_example' bad.mid $'\\xff' 2>/dev/null && [ ! -e bad.mid ]"
# Only where the system's loader cannot find the library by itself.
known=$(ldconfig -p 2>/dev/null | grep -c 'libtarnwick\.so\.1 ')
if [ "$prefix" != /usr ] && [ "$known" -eq 0 ]; then
  check "run-time loading example: a missing library is reported" \
    bash -c "! env -u LD_LIBRARY_PATH '$load_example' none.mid 2>err.txt && grep -q 'libtarnwick.so.1' err.txt"
fi
finish

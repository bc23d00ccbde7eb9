#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The public headers say which language standard they need, in so many
# words, when compiled with an older one, and compile with the one they name.
#   header_standard_test.sh C_COMPILER CXX_COMPILER INCLUDE_DIR GENERATED_DIR
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/preamble.sh"
cc=$1 cxx=$2 include=$3 generated=$4
printf '#include <tarnwick/tarnwick.h>\n' >"$work/c.c"
printf '#include <tarnwick/tarnwick.hpp>\n' >"$work/cpp.cpp"
# The C interface needs only <stdint.h>, for hosts and bindings of any age.
printf '#include <tarnwick/NoteFile.h>\n' >"$work/notefile.c"
cp "$work/notefile.c" "$work/notefile.cpp"
while IFS='|' read -r compiler standard source expected; do
  [ "$compiler" = cc ] && compiler=$cc || compiler=$cxx
  "$compiler" -std="$standard" -fsyntax-only -I"$include" -I"$generated" "$work/$source" \
    >/dev/null 2>"$work/err.txt"
  status=$?
  if [ -z "$expected" ]; then
    check "$standard: compiles" [ "$status" -eq 0 ]
  else
    check "$standard: refused" [ "$status" -ne 0 ]
    check "$standard: says '$expected'" grep -qF "$expected" "$work/err.txt"
  fi
done <<'CASES'
cc|c99|c.c|needs C11
cc|c11|c.c|
cxx|c++14|cpp.cpp|needs C++17
cxx|c++17|cpp.cpp|
cc|c99|notefile.c|
cxx|c++11|notefile.cpp|
CASES
finish

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The shared library's dynamic symbol table defines exactly one function.
set -euo pipefail
library=$1
nm=${2:-nm}
readelf=${3:-readelf}
defined=$("$nm" -D --defined-only "$library" | awk '{print $NF}')
if [ "$defined" != "WriteMIDIInstruments" ]; then
  echo "expected only WriteMIDIInstruments to be exported, found:" >&2
  echo "$defined" >&2
  exit 1
fi
"$nm" -D --defined-only "$library" | grep -q ' T WriteMIDIInstruments$'
soname=$("$readelf" -d "$library" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
if [ "$soname" != "libtarnwick.so.1" ]; then
  echo "unexpected SONAME '$soname'" >&2
  exit 1
fi
echo "1 passed, 0 failed"
